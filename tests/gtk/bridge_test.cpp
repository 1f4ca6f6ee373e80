// The page bridge in a real WebKitGTK view: test pages of our own, served
// from the custom scheme, talk to a command table of our own. The event loop
// owns the main thread; the checks run on a second thread and wait on it.

#include "base/commands.hpp"
#include "gtk/gtk_platform.hpp"
#include "web_view_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

namespace tovi {
namespace {

using ::testing::HasSubstr;

// Object members compared as sets: the page's JSON reader owes us no member order.
nlohmann::json unordered(const result<json>& value) {
    return value ? nlohmann::json::parse(value->dump()) : nlohmann::json("error: " + value.error());
}

bundle_file html(std::string text) {
    return {"text/html; charset=utf-8", std::move(text)};
}
bundle_file script(std::string text) {
    return {"text/javascript; charset=utf-8", std::move(text)};
}

page_bundle test_pages() {
    return page_bundle::from_files({
        {"index.html", html("<!doctype html><html><head><link rel=stylesheet crossorigin href=/style.css>"
                            "<script type=module crossorigin src=/test.js></script></head><body>"
                            "<div id=probe></div></body></html>")},
        {"inline.html", html("<!doctype html><script>window.inlineRan = true;</script>"
                             "<script src=/test.js></script>")},
        {"test.js", script("window.scriptRan = true; window.received = [];")},
        {"style.css", {"text/css; charset=utf-8", "#probe { width: 123px; }"}},
    });
}

class bridge_host {
public:
    bridge_host() {
        app_context context;
        context.pet_window = pet_window_properties();
        context.pet_window.visible = true;
        context.content_security_policy = content_security_policy();
        context.permissions.listen = {"pet", "settings"};
        context.permissions.drag = {"pet"};
        context.bundle = std::make_shared<const page_bundle>(test_pages());
        auto started = gtk_platform::start(std::move(context));
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        ui = std::move(*started);

        command_table table;
        add_command(table, "echo", command_thread::main,
                    [](const command_call& call) -> result<json> { return call.args; });
        add_command(table, "who", command_thread::main,
                    [](const command_call& call) -> result<json> { return std::string(call.window); });
        add_command(table, "needs_text", command_thread::main, [](const command_call& call) -> result<json> {
            auto text = require_argument(call.args, "text", json::value_t::string);
            if (!text) return std::unexpected(text.error());
            return **text;
        });
        add_command(table, "throws", command_thread::main,
                    [](const command_call&) -> result<json> { throw std::runtime_error("a fault of ours"); });
        add_command(table, "throws_on_worker", command_thread::worker,
                    [](const command_call&) -> result<json> { throw std::runtime_error("a fault of ours"); });
        add_command(table, "fails", command_thread::main,
                    [](const command_call&) -> result<json> { return std::unexpected("设置不可用"); });
        add_command(table, "worker", command_thread::worker, [this](const command_call&) -> result<json> {
            bool ui_thread_inside = false;
            bool has_pet = false;
            ui->run_on_ui_and_wait([&] {
                ui_thread_inside = ui->on_ui_thread();
                has_pet = ui->has_window("pet");
            });
            return json{{"onWorker", !ui->on_ui_thread()}, {"waitedOnUi", ui_thread_inside}, {"pet", has_pet}};
        });
        ui->set_commands(std::move(table));
    }

    // Runs a script in a window's page (as an async function body) and returns its JSON result.
    result<json> run(std::string_view label, std::string_view body) {
        // Shared with the callback, which may still come after this has given up waiting.
        auto answer = std::make_shared<std::promise<result<std::string>>>();
        auto future = answer->get_future();
        testing::evaluate_script(*ui, label, body,
                                 [answer](result<std::string> r) { answer->set_value(std::move(r)); });
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            return std::unexpected("timed out");
        }
        auto text = future.get();
        if (!text) return std::unexpected(text.error());
        return json::parse(*text);
    }

    // The rejection text of a bridge call, or "resolved".
    std::string rejection(std::string_view label, std::string_view call) {
        auto r = run(label, "try { await " + std::string(call) +
                                "; return 'resolved'; } catch (e) { return String(e.message); }");
        return r ? r->get<std::string>() : "script failed: " + r.error();
    }

    // Asks until the condition holds, for 30 s in all: a page that stopped answering fails the
    // test in that time, not after a timed-out script per try.
    bool wait_for(std::string_view label, std::string_view condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            auto r = run(label, "return Boolean(" + std::string(condition) + ");");
            if (r && *r == true) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::unique_ptr<gtk_platform> ui;
};

// Ends the program's loop however the checks end: a failed assertion returns from them early,
// and a loop left running would hold the test until ctest's timeout. The one exit of the checks:
// a second would stay queued after this loop ended and end the next test's loop as it starts.
struct loop_ender {
    gtk_platform& ui;
    explicit loop_ender(gtk_platform& platform) : ui(platform) {}
    loop_ender(const loop_ender&) = delete;
    loop_ender& operator=(const loop_ender&) = delete;
    ~loop_ender() { ui.exit(0); }
};

TEST(page_bridge, in_a_real_web_view) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    bridge_host host;
    ASSERT_TRUE(host.ui);

    std::thread checks([&host] {
        const loop_ender end{*host.ui};
        ASSERT_TRUE(host.wait_for("pet", "window.scriptRan && window.toviBridge")) << "the pet page loads";

        {
            SCOPED_TRACE("the page's style sheet applies under the security policy");
            auto width = host.run("pet", "return getComputedStyle(document.getElementById('probe')).width;");
            EXPECT_EQ(width.value_or(json()), "123px");
        }
        {
            SCOPED_TRACE("a command round trip");
            auto echoed = host.run("pet", "return await window.toviBridge.invoke('echo', {a: 1, b: ['x']});");
            EXPECT_EQ(unordered(echoed), nlohmann::json::parse(R"({"a":1,"b":["x"]})"));
            EXPECT_EQ(host.run("pet", "return await window.toviBridge.invoke('who', {});").value_or(json()), "pet");
        }
        {
            SCOPED_TRACE("not found and argument errors, program errors");
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.invoke('Echo', {})"), "unknown command \"Echo\"");
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.invoke('needs_text', {})"),
                      "invalid argument \"text\": missing");
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.invoke('needs_text', {text: 5})"),
                      "invalid argument \"text\": expected a string");
            EXPECT_EQ(
                host.run("pet", "return await window.toviBridge.invoke('needs_text', {text: 'ok'});").value_or(json()),
                "ok");
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.invoke('echo', 7)"),
                      "invalid argument \"args\": expected an object");
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.invoke('fails', {})"), "设置不可用");
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.invoke('throws', {})"), "internal error")
                << "an exception never crosses the toolkit's frames, and the call still ends";
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.invoke('throws_on_worker', {})"), "internal error");
        }
        {
            SCOPED_TRACE("a worker command that waits for the UI thread");
            auto worker = host.run("pet", "return await window.toviBridge.invoke('worker', {});");
            EXPECT_EQ(unordered(worker), unordered(json{{"onWorker", true}, {"waitedOnUi", true}, {"pet", true}}));
        }
        {
            SCOPED_TRACE("events reach subscribed handlers of the addressed window only");
            ASSERT_TRUE(host.run("pet", "window.unlisten = await window.toviBridge.listen('ping', "
                                        "(p) => window.received.push(p)); return true;"));
            host.ui->emit("pet", "ping", json{{"n", 1}, {"text", "</script>\u2028'\""}});
            host.ui->emit("pet", "other", json(2));
            host.ui->emit("nobody", "ping", json(3));
            EXPECT_TRUE(host.wait_for("pet", "window.received.length === 1"));
            EXPECT_EQ(unordered(host.run("pet", "return window.received;")),
                      unordered(json::array({{{"n", 1}, {"text", "</script>\u2028'\""}}})));
            ASSERT_TRUE(host.run("pet", "window.unlisten(); return true;"));
            host.ui->emit("pet", "ping", json(4));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(host.run("pet", "return window.received.length;").value_or(json()), 1);
        }
        {
            SCOPED_TRACE("a flood of states reaches the page as its latest, not as a queue");
            ASSERT_TRUE(host.run("pet", "window.states = []; await window.toviBridge.listen('props:state', "
                                        "(s) => window.states.push(s.n)); return true;"));
            for (int n = 1; n <= 2000; ++n) {
                host.ui->emit("pet", "props:state", json{{"n", n}});
            }
            EXPECT_TRUE(host.wait_for("pet", "window.states.at(-1) === 2000"));
            const auto received = host.run("pet", "return window.states.length;").value_or(json(0)).get<int>();
            EXPECT_LT(received, 2000) << "states that waited were replaced";
            EXPECT_TRUE(host.run("pet", "return window.states.every((n, i, all) => i === 0 || all[i - 1] < n);")
                            .value_or(json(false)))
                << "never an older state after a newer one";
        }
        {
            SCOPED_TRACE("page permissions by window label");
            window_properties guide;
            guide.label = "permissions";
            guide.page = "index.html?view=permissions";
            ASSERT_TRUE(host.ui->create_window(guide));
            window_properties settings;
            settings.label = "settings";
            settings.page = "index.html?view=settings";
            ASSERT_TRUE(host.ui->create_window(settings));
            ASSERT_TRUE(host.wait_for("permissions", "window.scriptRan"));
            ASSERT_TRUE(host.wait_for("settings", "window.scriptRan"));
            EXPECT_THAT(host.rejection("permissions", "window.toviBridge.listen('ping', () => {})"),
                        HasSubstr("not allowed"));
            EXPECT_EQ(host.rejection("permissions", "window.toviBridge.invoke('echo', {})"), "resolved")
                << "the program's own commands are open to every page";
            EXPECT_EQ(host.rejection("settings", "window.toviBridge.listen('ping', () => {})"), "resolved");
            EXPECT_THAT(host.rejection("settings", "window.toviBridge.startDragging()"), HasSubstr("not allowed"));
            EXPECT_EQ(host.rejection("pet", "window.toviBridge.startDragging()"), "resolved");
            EXPECT_TRUE(host.ui->close_window("permissions"));
        }
        {
            SCOPED_TRACE("the security policy blocks inline script; unknown and escaping paths are 404");
            ASSERT_TRUE(host.run("settings", "location.href = '/inline.html'; return true;"));
            ASSERT_TRUE(host.wait_for("settings", "location.pathname === '/inline.html' && window.scriptRan"));
            EXPECT_EQ(host.run("settings", "return window.inlineRan === undefined;").value_or(json()), true);
            for (const char* path :
                 {"/nope.js", "/x/..%2Findex.html", "/%2E%2E%5Ctest.js", "/assets/%2e%2e%2ftest.js"}) {
                auto status = host.run("settings", "return (await fetch('" + std::string(path) + "')).status;");
                EXPECT_EQ(status.value_or(json()), 404) << path;
            }
            EXPECT_EQ(host.run("settings", "return (await fetch('/test.js?v=2')).status;").value_or(json()), 200);
            auto csp = host.run("settings", "return (await fetch('/test.js')).headers.get('content-security-policy');");
            EXPECT_EQ(csp.value_or(json()), content_security_policy());
        }
        {
            SCOPED_TRACE("the pages never leave our origin");
            ASSERT_TRUE(host.run("pet",
                                 "window.marker = 'still here'; window.received = []; await "
                                 "window.toviBridge.listen('ping', (p) => window.received.push(p)); return true;"));
            ASSERT_TRUE(host.run("pet", "location.href = 'https://example.invalid/'; return true;"));
            EXPECT_EQ(host.run("pet", "return window.open('https://example.invalid/') === null;").value_or(json()),
                      true);
            ASSERT_TRUE(host.run("pet", "const a = document.createElement('a'); a.href = '/test.js'; "
                                        "a.download = 'test.js'; document.body.append(a); a.click(); return true;"));
            ASSERT_TRUE(host.run("pet", "const a = document.createElement('a'); a.href = 'data:text/html,<p>x</p>'; "
                                        "document.body.append(a); a.click(); return true;"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_EQ(host.run("pet", "return [location.origin, location.pathname, window.marker];").value_or(json()),
                      json::array({"tovi://localhost", "/index.html", "still here"}))
                << "the same document of ours, after a link, a script, a download and a data address tried to leave";
            EXPECT_FALSE(host.ui->has_window("")) << "no window of its own for the refused window.open";

            host.ui->emit("pet", "ping", json(5));
            EXPECT_TRUE(host.wait_for("pet", "window.received.includes(5)")) << "events still arrive after a refusal";
        }
        {
            SCOPED_TRACE("markup of another origin is refused like a link to it");
            ASSERT_TRUE(testing::load_html(*host.ui, "settings", "<!doctype html><p>elsewhere</p>",
                                           "http://elsewhere.invalid/"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            EXPECT_EQ(host.run("settings", "return location.origin;").value_or(json()), "tovi://localhost");
        }
        {
            SCOPED_TRACE("a new load of our own page starts without the old page's subscriptions");
            ASSERT_TRUE(host.run("settings", "window.received = []; await window.toviBridge.listen('ping', "
                                             "(p) => window.received.push(p)); return true;"));
            ASSERT_TRUE(host.run("settings", "location.reload(); return true;"));
            ASSERT_TRUE(host.wait_for("settings", "window.scriptRan && window.received.length === 0"));
            host.ui->emit("settings", "ping", json(6));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(host.run("settings", "return window.received.length;").value_or(json()), 0)
                << "the reloaded page did not subscribe, so nothing is delivered to it";
        }
    });
    const int status = host.ui->run([] { return result<>(); });
    checks.join();
    EXPECT_EQ(status, 0);
}

// A drag source and a drop target of the test's own, in windows the test places itself.
struct drop_fixture {
    GtkWidget* source = nullptr;
    GtkWidget* target = nullptr;
    std::string uri;
    std::atomic<int> drags_ended = 0;
    std::atomic<int> drops_taken = 0;
};

void offer_the_file(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, drop_fixture* fixture) {
    std::array<char*, 2> uris{fixture->uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris.data());
}

GtkWidget* test_window(int x, int y) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_widget_show_all(window);
    return window;
}

// Presses button 1 at `from`, moves there in steps as a hand would, and lets go at `to`.
void drag_with_the_pointer(Display* display, GdkPoint from, GdkPoint to) {
    using namespace std::chrono_literals;
    XTestFakeMotionEvent(display, -1, from.x, from.y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(100ms);
    for (int step = 1; step <= 20; ++step) {
        XTestFakeMotionEvent(display, -1, from.x + (to.x - from.x) * step / 20, from.y + (to.y - from.y) * step / 20,
                             CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(40ms);
    }
    std::this_thread::sleep_for(300ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

GdkPoint centre_of(GtkWidget* widget) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    return {x + gtk_widget_get_allocated_width(widget) / 2, y + gtk_widget_get_allocated_height(widget) / 2};
}

TEST(page_bridge, a_file_dropped_on_the_pet_changes_nothing) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    bridge_host host;
    ASSERT_TRUE(host.ui);
    // A page WebKit would gladly show in place of ours, were the drop taken.
    const auto dropped =
        std::filesystem::temp_directory_path() / ("tovi-dropped-" + std::to_string(::getpid()) + ".html");
    std::ofstream(dropped) << "<!doctype html><p>not ours</p>";
    drop_fixture drop;
    drop.uri = "file://" + dropped.string();

    std::thread checks([&host, &drop] {
        using namespace std::chrono_literals;
        const loop_ender end{*host.ui};
        ASSERT_TRUE(host.wait_for("pet", "window.scriptRan && window.toviBridge"));
        ASSERT_TRUE(host.run("pet", "window.marker = 'still here'; window.received = []; await "
                                    "window.toviBridge.listen('ping', (p) => window.received.push(p)); "
                                    "window.dragEvents = 0; for (const type of ['dragenter', 'dragover', 'drop']) "
                                    "document.addEventListener(type, () => window.dragEvents++, true); return true;"));
        GdkPoint source{};
        GdkPoint target{};
        GdkPoint pet{};
        host.ui->run_on_ui_and_wait([&] {
            static const GtkTargetEntry uri_list{const_cast<char*>("text/uri-list"), 0, 0};
            drop.source = test_window(20, 20);
            gtk_drag_source_set(drop.source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
            g_signal_connect(drop.source, "drag-data-get", G_CALLBACK(offer_the_file), &drop);
            g_signal_connect(
                drop.source, "drag-end",
                G_CALLBACK(+[](GtkWidget*, GdkDragContext*, drop_fixture* fixture) { ++fixture->drags_ended; }), &drop);
            drop.target = test_window(20, 200);
            gtk_drag_dest_set(drop.target, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
            g_signal_connect(drop.target, "drag-data-received",
                             G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                            drop_fixture* fixture) { ++fixture->drops_taken; }),
                             &drop);
        });
        std::this_thread::sleep_for(500ms); // mapped, and known to the server's pointer
        host.ui->run_on_ui_and_wait([&] {
            source = centre_of(drop.source);
            target = centre_of(drop.target);
            pet = centre_of(GTK_WIDGET(detail::web_view(*host.ui, "pet")));
        });
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);

        // The same hand drops onto a window that takes files: the drag itself works.
        drag_with_the_pointer(display, source, target);
        for (int i = 0; i < 100 && drop.drops_taken == 0; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(drop.drops_taken, 1) << "the injected drag reaches a drop target";

        drag_with_the_pointer(display, source, pet);
        for (int i = 0; i < 100 && drop.drags_ended < 2; ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(drop.drags_ended, 2) << "the drag onto the pet ended";
        XCloseDisplay(display);
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(host.run("pet", "return [location.origin, location.pathname, window.marker];").value_or(json()),
                  json::array({"tovi://localhost", "/index.html", "still here"}))
            << "the pet still shows our page, the same document";
        EXPECT_EQ(host.run("pet", "return window.dragEvents;").value_or(json()), 0)
            << "the drag never reached the page";
        host.ui->emit("pet", "ping", json(7));
        EXPECT_TRUE(host.wait_for("pet", "window.received.includes(7)")) << "and its events still arrive";
        host.ui->run_on_ui_and_wait([&] {
            gtk_widget_destroy(drop.source);
            gtk_widget_destroy(drop.target);
        });
    });
    const int status = host.ui->run([] { return result<>(); });
    checks.join();
    std::filesystem::remove(dropped);
    EXPECT_EQ(status, 0);
}

// WebKit keeps part of every key event that reaches a view, so the pet window takes the keys
// typed while it has the focus before its view does; an ordinary window's page still gets them.
TEST(page_bridge, keys_typed_into_the_focused_pet_never_reach_its_view) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    bridge_host host;
    ASSERT_TRUE(host.ui);
    window_properties ordinary;
    ordinary.label = "settings";
    ordinary.focus = false;
    ASSERT_TRUE(host.ui->create_window(ordinary));

    std::thread checks([&host] {
        using namespace std::chrono_literals;
        const loop_ender end{*host.ui};
        const std::string count_keys =
            "window.keys = []; window.addEventListener('keydown', (e) => window.keys.push(e.code)); return true;";
        for (const char* label : {"pet", "settings"}) {
            ASSERT_TRUE(host.wait_for(label, "window.scriptRan && window.toviBridge")) << label;
            ASSERT_TRUE(host.run(label, count_keys)) << label;
        }
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const KeyCode key = XKeysymToKeycode(display, XK_j);
        // Focuses the window, waits until the server says so, and types three keys.
        const auto type_into = [&](const char* label) {
            ASSERT_TRUE(host.ui->focus_window(label)) << label;
            Window wanted = 0;
            host.ui->run_on_ui_and_wait([&] {
                wanted = GDK_WINDOW_XID(
                    gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(detail::web_view(*host.ui, label)))));
            });
            Window focused = 0;
            int revert = 0;
            for (int i = 0; i < 100 && focused != wanted; ++i) {
                XGetInputFocus(display, &focused, &revert);
                if (focused != wanted) std::this_thread::sleep_for(50ms);
            }
            ASSERT_EQ(focused, wanted) << label << " has the focus";
            for (int i = 0; i < 3; ++i) {
                XTestFakeKeyEvent(display, key, True, CurrentTime);
                XTestFakeKeyEvent(display, key, False, CurrentTime);
            }
            XSync(display, False);
        };
        type_into("pet");
        type_into("settings");
        XCloseDisplay(display);
        EXPECT_TRUE(host.wait_for("settings", "window.keys.length === 3"))
            << host.run("settings", "return window.keys;").value_or(json()).dump();
        EXPECT_EQ(host.run("pet", "return window.keys;").value_or(json()), json::array());
    });
    const int status = host.ui->run([] { return result<>(); });
    checks.join();
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace tovi
