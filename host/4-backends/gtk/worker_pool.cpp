#include "gtk/worker_pool.hpp"

#include "linux/thread_name.hpp"

#include <iostream>

namespace tovi::detail {

worker_pool::worker_pool(std::size_t threads) {
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] {
            name_this_thread("tovi-worker");
            work();
        });
    }
}

worker_pool::~worker_pool() {
    stop();
}

void worker_pool::stop() {
    {
        const std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& t : m_threads) {
        if (!t.joinable()) {
            continue;
        }
        // A task that stops the pool runs on one of its threads, which cannot wait for itself; it
        // ends on its own once the task returns. Left joinable, its std::thread would end the
        // whole program when the pool is destroyed.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
}

void worker_pool::submit(std::function<void()> task) {
    {
        const std::scoped_lock lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void worker_pool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // A task's exception would end the program from a thread nobody watches.
        try {
            task();
        } catch (...) {
            std::cerr << "Tovi后台任务失败\n";
        }
    }
}

} // namespace tovi::detail
