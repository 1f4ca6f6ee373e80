#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovi::detail {

// A small fixed pool: worker commands and menu tasks wait for the UI thread,
// so they must never run on it, and a handful of threads covers every caller.
class worker_pool {
public:
    explicit worker_pool(std::size_t threads);
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool();

    // Queues a task; dropped once the pool has stopped.
    void submit(std::function<void()> task);
    // Lets the running tasks finish, drops the queued ones and joins every thread; later calls return at once.
    void stop();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace tovi::detail
