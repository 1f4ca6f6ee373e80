#include "gtk/gtk_services.hpp"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovi::detail {

namespace {

constexpr std::string_view loop_ended = "the event loop has ended";

class native_menu;

struct native_entry {
    native_menu* owner = nullptr;
    std::string id;
    GtkWidget* item = nullptr;
    bool checkable = false;
    // The mark the program set. A click does not change it: the program decides what the mark
    // shows (the flag it sent, or a saved preference), so a toggle that fails leaves it right.
    bool checked = false;
    // The program is changing the mark; the activation that causes is not a click.
    bool setting = false;
};

// A GtkMenu shared by the tray icon (exported over D-Bus) and the pop-up over a window.
class native_menu final : public menu {
public:
    native_menu(gtk_platform& platform, const std::vector<menu_entry>& entries,
                std::function<void(std::string_view)> on_click)
        : m_platform(platform), m_on_click(std::move(on_click)) {
        m_menu = gtk_menu_new();
        g_object_ref_sink(m_menu);
        for (const menu_entry& e : entries) {
            auto entry = std::make_unique<native_entry>();
            entry->owner = this;
            entry->id = e.id;
            entry->checkable = e.checkable;
            entry->checked = e.checkable && e.checked;
            if (e.checkable) {
                entry->item = gtk_check_menu_item_new_with_label(e.label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry->item), entry->checked ? TRUE : FALSE);
            } else {
                entry->item = gtk_menu_item_new_with_label(e.label.c_str());
            }
            g_signal_connect(entry->item, "activate", G_CALLBACK(&native_menu::activated), entry.get());
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry->item);
            m_entries.push_back(std::move(entry));
        }
        // Hidden items are left out of the menu the tray exports.
        gtk_widget_show_all(m_menu);
    }

    ~native_menu() override {
        for (const auto& entry : m_entries) {
            g_signal_handlers_disconnect_by_data(entry->item, entry.get());
        }
        gtk_widget_destroy(m_menu);
        g_object_unref(m_menu);
    }

    native_menu(const native_menu&) = delete;
    native_menu& operator=(const native_menu&) = delete;

    result<> set_label(std::string_view id, std::string_view label) override {
        result<> outcome = std::unexpected(std::string(loop_ended));
        m_platform.run_on_ui_and_wait([&] {
            native_entry* entry = find(id);
            if (entry == nullptr) {
                outcome = std::unexpected("no menu entry \"" + std::string(id) + "\"");
                return;
            }
            gtk_menu_item_set_label(GTK_MENU_ITEM(entry->item), std::string(label).c_str());
            outcome = {};
        });
        return outcome;
    }

    result<> set_checked(std::string_view id, bool checked) override {
        result<> outcome = std::unexpected(std::string(loop_ended));
        m_platform.run_on_ui_and_wait([&] {
            native_entry* entry = find(id);
            if (entry == nullptr || !entry->checkable) {
                outcome = std::unexpected("no check entry \"" + std::string(id) + "\"");
                return;
            }
            entry->checked = checked;
            show_mark(*entry);
            outcome = {};
        });
        return outcome;
    }

    result<> popup_at_pointer(std::string_view window) override {
        result<> outcome = std::unexpected(std::string(loop_ended));
        m_platform.run_on_ui_and_wait([&] { outcome = popup(window); });
        return outcome;
    }

    [[nodiscard]] GtkMenu* widget() const { return GTK_MENU(m_menu); }

private:
    native_entry* find(std::string_view id) {
        for (const auto& entry : m_entries) {
            if (entry->id == id) return entry.get();
        }
        return nullptr;
    }

    static void show_mark(native_entry& entry) {
        // Setting the mark activates the item when it changes, which must not count as a click.
        entry.setting = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry.item), entry.checked ? TRUE : FALSE);
        entry.setting = false;
    }

    static void activated(GtkMenuItem* /*item*/, gpointer data) {
        auto* entry = static_cast<native_entry*>(data);
        if (entry->setting) return;
        try {
            // The toolkit has already flipped a check item's mark; put back the program's.
            if (entry->checkable) show_mark(*entry);
            if (entry->owner->m_on_click) entry->owner->m_on_click(entry->id);
        } catch (...) {
            // Nothing may unwind into the toolkit; a failing handler has nobody to report to.
        }
    }

    result<> popup(std::string_view window) {
        GtkWidget* toplevel = native_window(m_platform, window);
        if (toplevel == nullptr) {
            return std::unexpected("no window labelled \"" + std::string(window) + "\"");
        }
        GdkWindow* surface = gtk_widget_get_window(toplevel);
        if (surface == nullptr || gtk_widget_get_visible(toplevel) == FALSE) {
            return std::unexpected("the window is not shown");
        }
        GdkDisplay* display = gdk_window_get_display(surface);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (pointer == nullptr) {
            return std::unexpected("no pointer");
        }
        gdouble x = 0;
        gdouble y = 0;
        gdk_window_get_device_position_double(surface, pointer, &x, &y, nullptr);
        gint root_x = 0;
        gint root_y = 0;
        gdk_device_get_position(pointer, nullptr, &root_x, &root_y);

        // A command carries no toolkit event, so the press that opens the menu is made here. Its
        // time is the server's now: the menu then ignores the release of the click that asked
        // for it, as it does for a real press, instead of choosing the entry under the pointer.
        GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
        press->button.window = GDK_WINDOW(g_object_ref(surface));
        press->button.send_event = TRUE;
        press->button.time = GDK_IS_X11_DISPLAY(display) ? gdk_x11_get_server_time(surface) : GDK_CURRENT_TIME;
        press->button.x = x;
        press->button.y = y;
        press->button.x_root = root_x;
        press->button.y_root = root_y;
        press->button.button = GDK_BUTTON_SECONDARY;
        gdk_event_set_device(press, pointer);
        gtk_menu_popup_at_pointer(GTK_MENU(m_menu), press);
        gdk_event_free(press);

        if (gtk_widget_get_visible(m_menu) == FALSE) {
            return std::unexpected("the menu could not take the pointer");
        }
        return {};
    }

    gtk_platform& m_platform;
    std::function<void(std::string_view)> m_on_click;
    GtkWidget* m_menu = nullptr;
    std::vector<std::unique_ptr<native_entry>> m_entries;
};

// The icon goes to a private folder of its own: a status-notifier host loads icons by name
// from a theme path, not from bytes.
class icon_folder {
public:
    static result<std::unique_ptr<icon_folder>> write(std::string_view name, std::span<const std::uint8_t> png) {
        const gchar* runtime = g_get_user_runtime_dir();
        std::string pattern = std::string(runtime != nullptr ? runtime : g_get_tmp_dir()) + "/tovi-tray-XXXXXX";
        if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
            return std::unexpected("cannot create a folder for the tray icon");
        }
        auto folder = std::unique_ptr<icon_folder>(new icon_folder(pattern));
        // The plain file serves hosts that look straight into the path, the themed one hosts
        // that read it as an icon theme.
        for (const std::filesystem::path& file :
             {folder->theme_path() / (std::string(name) + ".png"),
              folder->theme_path() / "hicolor" / "32x32" / "apps" / (std::string(name) + ".png")}) {
            std::error_code error;
            std::filesystem::create_directories(file.parent_path(), error);
            GError* failure = nullptr;
            if (error || g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png.data()),
                                             static_cast<gssize>(png.size()), &failure) == FALSE) {
                g_clear_error(&failure);
                return std::unexpected("cannot write the tray icon");
            }
        }
        return folder;
    }

    ~icon_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    icon_folder(const icon_folder&) = delete;
    icon_folder& operator=(const icon_folder&) = delete;

    [[nodiscard]] std::filesystem::path theme_path() const { return m_root / "icons"; }

private:
    explicit icon_folder(std::filesystem::path root) : m_root(std::move(root)) {}
    std::filesystem::path m_root;
};

result<> check_png(std::span<const std::uint8_t> png) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader == nullptr) {
        g_clear_error(&error);
        return std::unexpected("no PNG decoder");
    }
    const bool decoded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) != FALSE &&
                         gdk_pixbuf_loader_close(loader, &error) != FALSE;
    GdkPixbuf* image = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    const bool usable = image != nullptr && gdk_pixbuf_get_has_alpha(image) != FALSE;
    if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    g_clear_error(&error);
    if (!usable) {
        return std::unexpected("the tray icon image cannot be decoded");
    }
    return {};
}

class indicator_tray final : public tray_host {
public:
    indicator_tray() = default;
    indicator_tray(const indicator_tray&) = delete;
    indicator_tray& operator=(const indicator_tray&) = delete;
    ~indicator_tray() override {
        if (m_indicator != nullptr) {
            // Off the bus before the menu and the icon files go. The folder stays on the icon
            // search path: taking it off would send the indicator, which pending calls may keep
            // alive, through the fallback's search again without it.
            app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(m_indicator);
        }
    }

    result<std::shared_ptr<menu>> create_menu(gtk_platform& platform, std::vector<menu_entry> entries,
                                              std::function<void(std::string_view id)> on_click) override {
        return std::make_shared<native_menu>(platform, entries, std::move(on_click));
    }

    result<> create_tray(const tray_properties& properties) override {
        if (m_indicator != nullptr) {
            return std::unexpected("the tray icon exists");
        }
        auto* entries = dynamic_cast<native_menu*>(properties.entries.get());
        if (entries == nullptr) {
            return std::unexpected("the tray needs a menu of this platform");
        }
        if (auto image = check_png(properties.png); !image) {
            return image;
        }
        auto folder = icon_folder::write(properties.id, properties.png);
        if (!folder) {
            return std::unexpected(folder.error());
        }
        // Without a status-notifier watcher on the bus the indicator falls back to a status icon,
        // which looks for this folder on the default icon theme's search path with a loop that
        // reads past the end of the path list until it finds it (or a stray non-null word) there.
        // With the folder already on the list the loop stops at it, inside the list.
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), (*folder)->theme_path().c_str());
        // Status-notifier hosts open an indicator's menu on a left click as well as a right one;
        // the icon itself has no action of its own.
        AppIndicator* indicator =
            app_indicator_new_with_path(properties.id.c_str(), properties.id.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, (*folder)->theme_path().c_str());
        if (indicator == nullptr) {
            return std::unexpected("the tray icon cannot be created");
        }
        // The indicator has no tooltip of its own; hosts that show one take it from the title.
        app_indicator_set_title(indicator, properties.tooltip.c_str());
        app_indicator_set_menu(indicator, entries->widget());
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        m_indicator = indicator;
        m_id = properties.id;
        m_menu = properties.entries;
        m_folder = std::move(*folder);
        return {};
    }

    result<> set_tooltip(std::string_view id, std::string_view text) override {
        if (m_indicator != nullptr && id == m_id) {
            app_indicator_set_title(m_indicator, std::string(text).c_str());
        }
        return {};
    }

private:
    AppIndicator* m_indicator = nullptr;
    std::string m_id;
    std::shared_ptr<menu> m_menu;
    std::unique_ptr<icon_folder> m_folder;
};

// The indicator and its menu server each get the session bus asynchronously. Other parts of the
// toolkit and the web view take the shared connection and drop it again; when the last of those
// drops races with the indicator's request, the indicator is handed a connection that is being
// finalised and never registers its icon (seen in about one start of twenty). One reference held
// for the life of the process keeps the shared connection from ever reaching zero.
void keep_session_bus() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_bus_get(
            G_BUS_TYPE_SESSION, nullptr,
            +[](GObject* /*source*/, GAsyncResult* outcome, gpointer /*data*/) {
                // The reference returned is never released, on purpose. Without a session bus
                // there is nothing to keep.
                (void)g_bus_get_finish(outcome, nullptr);
            },
            nullptr);
    });
}

} // namespace

std::unique_ptr<tray_host> make_tray_host() {
    keep_session_bus();
    return std::make_unique<indicator_tray>();
}

} // namespace tovi::detail
