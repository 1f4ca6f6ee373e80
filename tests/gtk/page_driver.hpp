#pragma once

// Runs scripts in a page (the pet's unless told otherwise) of the whole program running in-process, from
// a thread other than the UI thread, for tests and benchmarks.

#include "gtk/gtk_platform.hpp"
#include "web_view_probe.hpp"

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>

namespace tovi {

class page_driver {
public:
    explicit page_driver(gtk_platform& ui, std::string label = "pet") : m_ui(ui), m_label(std::move(label)) {}

    // The value the script's body returns, as JSON.
    result<json> run(std::string_view body) {
        std::promise<result<std::string>> answer;
        auto future = answer.get_future();
        testing::evaluate_script(m_ui, m_label, body,
                                 [&answer](result<std::string> r) { answer.set_value(std::move(r)); });
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::unexpected("timed out");
        auto text = future.get();
        if (!text) return std::unexpected(text.error());
        return json::parse(*text);
    }

    bool wait_for(std::string_view condition, int seconds = 30) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            auto r = run("return Boolean(" + std::string(condition) + ");");
            if (r && *r == true) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    gtk_platform& m_ui;
    std::string m_label;
};

} // namespace tovi
