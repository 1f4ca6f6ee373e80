// Top-level windows by label: created with their web view, changed on the UI thread whoever
// asks, and reported when they move or go.

#include "gtk/gtk_internal.hpp"

#include <gdk/gdkwayland.h>

#include <algorithm>
#include <cmath>

namespace tovi {

namespace {

// Set on a window the user may not resize; its size changes only through set_window_size.
constexpr const char* fixed_size_key = "tovi-fixed-size";

// GTK sizes a window it is told is not resizable to its content's natural size, and a web
// view's natural size is the size its page was last laid out at: such a window can grow but
// never shrink again. Such windows stay resizable to GTK and are held at their size by the
// window manager's hints instead (minimum = maximum), which is all X11 knows of "not resizable".
void pin_window_size(GtkWidget* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = width;
    hints.max_width = width;
    hints.min_height = height;
    hints.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// GDK takes the shape in logical pixels, as the page measures, and scales it for the display.
void apply_input_shape(const gtk_window_state& w) {
    if (w.input_region.empty() || w.drag_watch != 0) {
        gtk_widget_input_shape_combine_region(w.window, nullptr);
        return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const window_rect& r : w.input_region) {
        const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
        cairo_region_union_rectangle(region, &rect);
    }
    gtk_widget_input_shape_combine_region(w.window, region);
    cairo_region_destroy(region);
}

// Shown again, a window is taken in afresh by the window manager: no drag of it has begun, and
// whoever watches its moves starts over.
void shown_again(gtk_window_state& w) {
    w.dragged = false;
    if (w.on_revealed) {
        w.on_revealed();
    }
}

// How often a drag's end is looked for: the window manager has the pointer and tells us nothing.
constexpr guint drag_poll_ms = 40;

} // namespace

result<> gtk_platform::impl::create(const window_properties& properties) {
    if (windows.contains(properties.label)) {
        return std::unexpected("a window labelled \"" + properties.label + "\" exists");
    }
    auto state = std::make_unique<gtk_window_state>();
    state->label = properties.label;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state->window = window;
    gtk_window_set_title(GTK_WINDOW(window), properties.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), properties.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), properties.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), properties.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), properties.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), properties.focus ? TRUE : FALSE);
    const int width = static_cast<int>(std::lround(properties.width));
    const int height = static_cast<int>(std::lround(properties.height));
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    if (!properties.resizable) {
        g_object_set_data(G_OBJECT(window), fixed_size_key, GINT_TO_POINTER(1));
        pin_window_size(window, width, height);
    }
    if (properties.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr) {
            gtk_widget_set_visual(window, visual);
        }
        gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitWebView* view = create_web_view(*state, properties);
    state->view = view;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (!properties.takes_keys) {
        // WebKit keeps a few hundred bytes of every key event that reaches a view, and the pet
        // window holds the focus whenever it has just been shown or clicked: a day's typing there
        // would be tens of MiB. Taken by the window, the keys never reach the view.
        for (const char* signal : {"key-press-event", "key-release-event"}) {
            g_signal_connect(window, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) { return TRUE; }),
                             nullptr);
        }
    }

    gtk_window_state* raw = state.get();
    g_object_set_data(G_OBJECT(window), "tovi-platform", this);
    g_signal_connect(window, "configure-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure* event, gpointer data) -> gboolean {
                         auto* self = static_cast<impl*>(g_object_get_data(G_OBJECT(widget), "tovi-platform"));
                         self->window_configured(*static_cast<gtk_window_state*>(data), event);
                         return FALSE;
                     }),
                     raw);
    // Closing a window destroys it; the last one gone ends the program.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         auto* self = static_cast<impl*>(g_object_get_data(G_OBJECT(widget), "tovi-platform"));
                         self->window_destroyed(static_cast<gtk_window_state*>(data)->label);
                     }),
                     raw);

    windows.emplace(properties.label, std::move(state));
    gtk_widget_show(GTK_WIDGET(view));
    if (properties.visible) {
        gtk_widget_show(window);
        if (properties.focus) gtk_window_present(GTK_WINDOW(window));
    } else {
        gtk_widget_realize(window);
    }
    return {};
}

void gtk_platform::impl::window_destroyed(const std::string& label) {
    if (gtk_window_state* w = find(label); w != nullptr && w->drag_watch != 0) {
        g_source_remove(w->drag_watch);
    }
    windows.erase(label);
    if (windows.empty() && !loop_ended.load()) {
        owner->exit(0);
    }
}

bool gtk_platform::places_windows() {
    return !GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
}

void gtk_platform::impl::window_configured(gtk_window_state& w, GdkEventConfigure* event) {
    // Wayland reports every toplevel at 0,0: no position to pass on.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
        return;
    }
    const int scale = gtk_widget_get_scale_factor(w.window);
    const physical_position p{event->x * scale, event->y * scale};
    if (w.last_position && *w.last_position == p) {
        return;
    }
    w.last_position = p;
    if (w.on_moved) {
        w.on_moved(p);
    }
}

result<> gtk_platform::create_window(const window_properties& properties) {
    return m_impl->call_on_ui([&] { return m_impl->create(properties); }, fail(loop_ended_error));
}

bool gtk_platform::has_window(std::string_view label) {
    return m_impl->call_on_ui([&] { return m_impl->find(label) != nullptr; }, false);
}

result<> gtk_platform::show_window(std::string_view label) {
    return m_impl->with_window(label, [this](gtk_window_state& w) -> result<> {
        m_impl->reload_after_giving_up(w);
        if (!gtk_widget_get_visible(w.window)) {
            shown_again(w);
        }
        gtk_widget_show(w.window);
        gtk_window_present(GTK_WINDOW(w.window));
        return {};
    });
}

result<> gtk_platform::reveal_window(std::string_view label) {
    return m_impl->with_window(label, [this](gtk_window_state& w) -> result<> {
        m_impl->reload_after_giving_up(w);
        // Mapped without focus, and not presented: the window manager is told not to activate it.
        GtkWindow* window = GTK_WINDOW(w.window);
        const gboolean focus_on_map = gtk_window_get_focus_on_map(window);
        gtk_window_set_focus_on_map(window, FALSE);
        shown_again(w);
        gtk_widget_show(w.window);
        gtk_window_set_focus_on_map(window, focus_on_map);
        return {};
    });
}

result<> gtk_platform::hide_window(std::string_view label) {
    return m_impl->with_window(label, [](gtk_window_state& w) -> result<> {
        gtk_widget_hide(w.window);
        return {};
    });
}

result<bool> gtk_platform::is_window_visible(std::string_view label) {
    return m_impl->with_window(
        label, [](gtk_window_state& w) -> result<bool> { return gtk_widget_get_visible(w.window) != FALSE; });
}

result<> gtk_platform::focus_window(std::string_view label) {
    return m_impl->with_window(label, [](gtk_window_state& w) -> result<> {
        gtk_window_present(GTK_WINDOW(w.window));
        return {};
    });
}

result<> gtk_platform::close_window(std::string_view label) {
    return m_impl->with_window(label, [](gtk_window_state& w) -> result<> {
        gtk_window_close(GTK_WINDOW(w.window));
        return {};
    });
}

result<> gtk_platform::set_window_title(std::string_view label, std::string_view title) {
    return m_impl->with_window(label, [&](gtk_window_state& w) -> result<> {
        gtk_window_set_title(GTK_WINDOW(w.window), std::string(title).c_str());
        return {};
    });
}

result<> gtk_platform::set_window_size(std::string_view label, double width, double height) {
    return m_impl->with_window(label, [&](gtk_window_state& w) -> result<> {
        const int pixels_wide = static_cast<int>(std::lround(width));
        const int pixels_high = static_cast<int>(std::lround(height));
        if (pixels_wide <= 0 || pixels_high <= 0) {
            return fail("invalid window size");
        }
        if (g_object_get_data(G_OBJECT(w.window), fixed_size_key) != nullptr) {
            pin_window_size(w.window, pixels_wide, pixels_high);
        }
        gtk_window_resize(GTK_WINDOW(w.window), pixels_wide, pixels_high);
        return {};
    });
}

result<> gtk_platform::set_window_position(std::string_view label, physical_position position) {
    return m_impl->with_window(label, [&](gtk_window_state& w) -> result<> {
        const int scale = gtk_widget_get_scale_factor(w.window);
        gtk_window_move(GTK_WINDOW(w.window), position.x / scale, position.y / scale);
        return {};
    });
}

result<> gtk_platform::center_window(std::string_view label) {
    return m_impl->with_window(label, [](gtk_window_state& w) -> result<> {
        GdkDisplay* display = gtk_widget_get_display(w.window);
        // A window not shown yet still sits where it was created, at the screen's origin: that is
        // on whichever monitor happens to be there, not one the user chose. It opens on the primary.
        GdkMonitor* monitor = gtk_widget_get_mapped(w.window) != FALSE
                                  ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(w.window))
                                  : gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) {
            return fail("no monitor to centre on");
        }
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
        gtk_window_move(GTK_WINDOW(w.window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
        return {};
    });
}

result<std::vector<monitor_rect>> gtk_platform::monitors() {
    return m_impl->call_on_ui(
        []() -> result<std::vector<monitor_rect>> {
            std::vector<monitor_rect> list;
            GdkDisplay* display = gdk_display_get_default();
            const int n = gdk_display_get_n_monitors(display);
            for (int i = 0; i < n; ++i) {
                GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                GdkRectangle area{};
                gdk_monitor_get_geometry(monitor, &area);
                const int scale = gdk_monitor_get_scale_factor(monitor);
                list.push_back({area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                                static_cast<std::uint32_t>(area.height * scale)});
            }
            return list;
        },
        fail(loop_ended_error));
}

result<monitor_rect> gtk_platform::window_bounds(std::string_view label) {
    return m_impl->with_window(label, [](gtk_window_state& w) -> result<monitor_rect> {
        // GTK keeps a hidden window's place for its next showing, and reports that.
        const int scale = gtk_widget_get_scale_factor(w.window);
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
        gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
        return monitor_rect{x * scale, y * scale, static_cast<std::uint32_t>(std::max(0, width * scale)),
                            static_cast<std::uint32_t>(std::max(0, height * scale))};
    });
}

result<> gtk_platform::on_window_moved(std::string_view label, std::function<void(physical_position)> handler) {
    return m_impl->with_window(label, [&](gtk_window_state& w) -> result<> {
        w.on_moved = std::move(handler);
        return {};
    });
}

result<> gtk_platform::on_window_revealed(std::string_view label, std::function<void()> handler) {
    return m_impl->with_window(label, [&](gtk_window_state& w) -> result<> {
        w.on_revealed = std::move(handler);
        return {};
    });
}

void gtk_platform::impl::hold_pointer_for_drag(gtk_window_state& w) {
    if (w.drag_watch != 0) {
        return;
    }
    struct watch {
        impl* self;
        std::string label;
    };
    w.drag_watch = g_timeout_add_full(
        G_PRIORITY_DEFAULT, drag_poll_ms,
        +[](gpointer data) -> gboolean {
            const auto* on = static_cast<const watch*>(data);
            gtk_window_state* held = on->self->find(on->label);
            if (held == nullptr) {
                return G_SOURCE_REMOVE;
            }
            GdkDisplay* display = gtk_widget_get_display(held->window);
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            GdkModifierType buttons{};
            gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(held->window)), pointer,
                                           nullptr, nullptr, &buttons);
            if ((buttons & GDK_BUTTON1_MASK) != 0) {
                return G_SOURCE_CONTINUE;
            }
            held->drag_watch = 0;
            apply_input_shape(*held);
            return G_SOURCE_REMOVE;
        },
        new watch{this, w.label}, +[](gpointer data) { delete static_cast<watch*>(data); });
    apply_input_shape(w);
}

result<> gtk_platform::set_input_region(std::string_view label, std::span<const window_rect> rects) {
    return m_impl->with_window(label, [&](gtk_window_state& w) -> result<> {
        // The page's viewport is the web view's allocation: the region is measured in it.
        const int width = gtk_widget_get_allocated_width(GTK_WIDGET(w.view));
        const int height = gtk_widget_get_allocated_height(GTK_WIDGET(w.view));
        for (const window_rect& r : rects) {
            if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > width ||
                r.y + r.height > height) {
                return fail(input_region_outside_error);
            }
        }
        w.input_region.assign(rects.begin(), rects.end());
        apply_input_shape(w);
        return {};
    });
}

bool gtk_platform::window_dragged(std::string_view label) {
    const gtk_window_state* w = m_impl->find(label);
    return w != nullptr && w->dragged;
}

GtkWidget* detail::native_window(gtk_platform& platform, std::string_view label) {
    gtk_window_state* w = platform.m_impl->find(label);
    return w == nullptr ? nullptr : w->window;
}

} // namespace tovi
