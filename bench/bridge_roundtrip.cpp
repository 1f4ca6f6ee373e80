// Median and p99 of a page-bridge command round trip in a real web view:
// the page awaits 1,000 invocations of a trivial main-thread command, timed in batches of ten.
// Run on a display: scripts/with-display.sh build/bridge_roundtrip

#include "base/commands.hpp"
#include "gtk/gtk_platform.hpp"
#include "web_view_probe.hpp"

#include <chrono>
#include <future>
#include <iostream>
#include <thread>

int main() {
    using namespace tovi;
    app_context context;
    context.pet_window = pet_window_properties();
    context.pet_window.visible = true;
    context.content_security_policy = content_security_policy();
    context.permissions.listen = {"pet"};
    context.bundle = std::make_shared<const page_bundle>(page_bundle::from_files({
        {"index.html", {"text/html", "<!doctype html><script src=/b.js></script>"}},
        {"b.js", {"text/javascript", "window.ready = true;"}},
    }));
    auto started = gtk_platform::start(std::move(context));
    if (!started) {
        std::cerr << started.error() << '\n';
        return 1;
    }
    gtk_platform& ui = **started;
    command_table table;
    add_command(table, "ping", command_thread::main, [](const command_call&) -> result<json> { return json(nullptr); });
    ui.set_commands(std::move(table));

    int status = 0;
    std::thread driver([&] {
        auto run = [&](const std::string& body) {
            std::promise<result<std::string>> answer;
            auto future = answer.get_future();
            tovi::testing::evaluate_script(ui, "pet", body,
                                           [&](result<std::string> r) { answer.set_value(std::move(r)); });
            return future.get();
        };
        for (int i = 0; i < 200; ++i) {
            if (auto r = run("return Boolean(window.ready && window.toviBridge);"); r && *r == "true") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        auto r = run(R"(
            // The page clock is coarse (1 ms), so time batches of ten calls.
            const perCall = [];
            for (let i = 0; i < 100; ++i) await window.toviBridge.invoke('ping', {});
            const start = performance.now();
            for (let batch = 0; batch < 100; ++batch) {
              const t = performance.now();
              for (let i = 0; i < 10; ++i) await window.toviBridge.invoke('ping', {});
              perCall.push((performance.now() - t) / 10);
            }
            const total = performance.now() - start;
            perCall.sort((a, b) => a - b);
            return { calls: 1000, meanMs: total / 1000, medianMs: perCall[50], p99Ms: perCall[98] };)");
        if (r) {
            std::cout << "bridge round trip: " << *r << '\n';
        } else {
            std::cerr << r.error() << '\n';
            status = 1;
        }
        ui.exit(status);
    });
    ui.run([] { return result<>(); });
    driver.join();
    return status;
}
