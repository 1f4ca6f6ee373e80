#include "win32/tray_win32.hpp"

#include "win32/text.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace tovi::detail {

namespace {

constexpr std::string_view loop_ended = "the event loop has ended";
constexpr wchar_t window_class[] = L"ToviNativeMessages";

// The icon's PNG sits in what Windows takes for an icon resource; this is the format version
// that resource loading asks for.
constexpr DWORD icon_resource_version = 0x00030000;

std::wstring wide(const std::u16string& text) {
    return {text.begin(), text.end()};
}

// Receives the messages of one hidden window.
class message_target {
public:
    virtual LRESULT on_message(HWND window, UINT message, WPARAM w, LPARAM l) = 0;

protected:
    message_target() = default;
    ~message_target() = default;
    message_target(const message_target&) = default;
    message_target& operator=(const message_target&) = default;
};

LRESULT CALLBACK dispatch(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* target = reinterpret_cast<message_target*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (target == nullptr) {
        return DefWindowProcW(window, message, w, l);
    }
    // Nothing may unwind into the system's message dispatch.
    try {
        return target->on_message(window, message, w, l);
    } catch (...) {
        return 0;
    }
}

// A window never shown, for messages only. Top-level rather than message-only: the taskbar's
// restart is announced to top-level windows, and only a top-level window can be made the
// foreground window that a pop-up menu needs.
HWND create_hidden_window(message_target& target) {
    static const ATOM registered = [] {
        WNDCLASSEXW window{};
        window.cbSize = sizeof window;
        window.lpfnWndProc = &dispatch;
        window.hInstance = GetModuleHandleW(nullptr);
        window.lpszClassName = window_class;
        return RegisterClassExW(&window);
    }();
    if (registered == 0) {
        return nullptr;
    }
    return CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"Tovi", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), &target);
}

void destroy_hidden_window(HWND window) {
    if (window != nullptr) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

struct native_entry {
    std::string id;
    bool checkable = false;
};

// Command ids of the entries: their index plus one, as 0 means "nothing chosen".
UINT command_of(std::size_t index) {
    return static_cast<UINT>(index + 1);
}

class win32_menu final : public menu, private message_target {
public:
    // UI thread.
    static result<std::shared_ptr<win32_menu>> create(win32_ui_access& ui, const std::vector<menu_entry>& entries,
                                                      std::function<void(std::string_view)> on_click) {
        auto built = std::shared_ptr<win32_menu>(new win32_menu(ui, std::move(on_click)));
        built->m_menu = CreatePopupMenu();
        built->m_owner = create_hidden_window(*built);
        if (built->m_menu == nullptr || built->m_owner == nullptr) {
            return fail("the menu cannot be created");
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const menu_entry& e = entries[i];
            const bool checked = e.checkable && e.checked;
            const std::wstring label = wide(menu_label_of(e.label));
            if (AppendMenuW(built->m_menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), command_of(i),
                            label.c_str()) == FALSE) {
                return fail("the menu cannot be created");
            }
            built->m_entries.push_back(native_entry{e.id, e.checkable});
        }
        return built;
    }

    ~win32_menu() override {
        // The last holder may be any thread; the windows belong to the UI thread.
        const auto release = [this] {
            destroy_hidden_window(m_owner);
            if (m_menu != nullptr) {
                DestroyMenu(m_menu);
            }
        };
        if (!m_ui.run_on_ui_and_wait(release)) {
            // The UI thread has gone, and its windows with it; the menu is a process-wide object.
            if (m_menu != nullptr) {
                DestroyMenu(m_menu);
            }
        }
    }

    win32_menu(const win32_menu&) = delete;
    win32_menu& operator=(const win32_menu&) = delete;

    result<> set_label(std::string_view id, std::string_view label) override {
        result<> outcome = fail(loop_ended);
        m_ui.run_on_ui_and_wait([&] {
            const auto command = find(id);
            if (!command) {
                outcome = fail("no menu entry \"" + std::string(id) + "\"");
                return;
            }
            std::wstring text = wide(menu_label_of(label));
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_STRING;
            item.dwTypeData = text.data();
            if (SetMenuItemInfoW(m_menu, *command, FALSE, &item) == FALSE) {
                outcome = fail("the menu entry cannot be relabelled");
                return;
            }
            outcome = {};
        });
        return outcome;
    }

    result<> set_checked(std::string_view id, bool checked) override {
        result<> outcome = fail(loop_ended);
        m_ui.run_on_ui_and_wait([&] {
            const auto command = find(id);
            if (!command || !m_entries[*command - 1].checkable) {
                outcome = fail("no check entry \"" + std::string(id) + "\"");
                return;
            }
            CheckMenuItem(m_menu, *command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
            outcome = {};
        });
        return outcome;
    }

    result<> popup_at_pointer(std::string_view window) override {
        result<> outcome = fail(loop_ended);
        m_ui.run_on_ui_and_wait([&] {
            const HWND over = m_ui.window_of(window);
            if (over == nullptr) {
                outcome = fail("no window labelled \"" + std::string(window) + "\"");
                return;
            }
            if (IsWindowVisible(over) == FALSE) {
                outcome = fail("the window is not shown");
                return;
            }
            POINT pointer{};
            if (GetCursorPos(&pointer) == FALSE) {
                outcome = fail("no pointer");
                return;
            }
            outcome = popup_at(pointer);
        });
        return outcome;
    }

    // UI thread: shows the menu until an entry is chosen or it is dismissed. The choice arrives
    // afterwards, from the event loop, as a click would.
    result<> popup_at(POINT where) {
        // A menu closes when the user clicks elsewhere only while its owner is the foreground window.
        SetForegroundWindow(m_owner);
        const UINT alignment = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        const BOOL shown =
            TrackPopupMenuEx(m_menu, alignment | TPM_TOPALIGN | TPM_RIGHTBUTTON, where.x, where.y, m_owner, nullptr);
        // Without a message to the owner after the menu closes, the next one opened from the
        // notification area can close at once.
        PostMessageW(m_owner, WM_NULL, 0, 0);
        if (shown == FALSE) {
            return fail("the menu cannot be opened");
        }
        return {};
    }

    [[nodiscard]] HMENU handle() const { return m_menu; }

private:
    win32_menu(win32_ui_access& ui, std::function<void(std::string_view)> on_click)
        : m_ui(ui), m_on_click(std::move(on_click)) {}

    [[nodiscard]] std::optional<UINT> find(std::string_view id) const {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].id == id) {
                return command_of(i);
            }
        }
        return std::nullopt;
    }

    LRESULT on_message(HWND window, UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_COMMAND && HIWORD(w) == 0) {
            const std::size_t command = LOWORD(w);
            // A mark does not change on a click: the program sets what it shows.
            if (command >= 1 && command <= m_entries.size() && m_on_click) {
                m_on_click(m_entries[command - 1].id);
            }
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    win32_ui_access& m_ui;
    std::function<void(std::string_view)> m_on_click;
    HMENU m_menu = nullptr;
    HWND m_owner = nullptr;
    std::vector<native_entry> m_entries;
};

} // namespace

struct win32_tray_host::impl final : private message_target {
    explicit impl(win32_ui_access& access) : ui(access) {}
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    ~impl() {
        remove();
        destroy_hidden_window(window);
    }

    void remove() {
        if (shown) {
            NOTIFYICONDATAW data = notify_data(0);
            Shell_NotifyIconW(NIM_DELETE, &data);
            shown = false;
        }
        removed = true;
    }

    [[nodiscard]] NOTIFYICONDATAW notify_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = icon_id;
        data.uFlags = flags;
        data.uCallbackMessage = icon_message;
        data.hIcon = icon.get();
        const std::size_t length = std::min(tooltip.size(), std::size(data.szTip) - 1);
        std::copy_n(tooltip.begin(), length, data.szTip);
        data.szTip[length] = L'\0';
        return data;
    }

    // Hands the icon to the taskbar; false when no taskbar takes it.
    bool add() {
        NOTIFYICONDATAW data = notify_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
        if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
            return false;
        }
        // The current protocol: the pointer's place comes with each event, and a keyboard user's
        // Enter and menu key are told apart from clicks.
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
        shown = true;
        return true;
    }

    void open_menu(POINT where) const {
        if (entries) {
            (void)entries->popup_at(where);
        }
    }

    LRESULT on_message(HWND hwnd, UINT message, WPARAM w, LPARAM l) override {
        if (message == icon_message) {
            const POINT where{GET_X_LPARAM(w), GET_Y_LPARAM(w)};
            switch (LOWORD(l)) {
            case WM_CONTEXTMENU:
                open_menu(where);
                break;
            case NIN_SELECT:
            case NIN_KEYSELECT:
                if (menu_on_left_click) {
                    open_menu(where);
                }
                break;
            default:
                break;
            }
            return 0;
        }
        if (message == taskbar_created && taskbar_created != 0) {
            // A new taskbar knows no icons, and a first one may come after this program.
            shown = false;
            if (!removed) {
                (void)add();
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, w, l);
    }

    win32_ui_access& ui;
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    HWND window = nullptr;
    unique_icon icon;
    std::string id;
    std::wstring tooltip;
    std::shared_ptr<win32_menu> entries;
    bool menu_on_left_click = true;
    bool shown = false;   // the taskbar has the icon
    bool removed = false; // for good

    friend class win32_tray_host;
};

win32_tray_host::win32_tray_host(win32_ui_access& ui) : m_impl(std::make_unique<impl>(ui)) {}

win32_tray_host::~win32_tray_host() = default;

result<std::shared_ptr<menu>> win32_tray_host::create_menu(std::vector<menu_entry> entries,
                                                           std::function<void(std::string_view id)> on_click) {
    auto built = win32_menu::create(m_impl->ui, entries, std::move(on_click));
    if (!built) {
        return std::unexpected(built.error());
    }
    return std::shared_ptr<menu>(std::move(*built));
}

result<> win32_tray_host::create_tray(const tray_properties& properties) {
    impl& tray = *m_impl;
    if (tray.window != nullptr) {
        return fail("the tray icon exists");
    }
    auto entries = std::dynamic_pointer_cast<win32_menu>(properties.entries);
    if (!entries) {
        return fail("the tray needs a menu of this platform");
    }
    auto icon = icon_from_png(properties.png);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    const HWND window = create_hidden_window(tray);
    if (window == nullptr) {
        return fail("the tray icon cannot be created");
    }
    // An elevated process hears the taskbar's restart only when it lets that message through.
    ChangeWindowMessageFilterEx(window, tray.taskbar_created, MSGFLT_ALLOW, nullptr);
    tray.window = window;
    tray.icon = std::move(*icon);
    tray.id = properties.id;
    tray.tooltip = wide(fitted_text_of(properties.tooltip, std::size(NOTIFYICONDATAW{}.szTip)));
    tray.entries = std::move(entries);
    tray.menu_on_left_click = properties.menu_on_left_click;
    // Early at login the taskbar may not run yet: the icon then comes with it.
    if (!tray.add() && FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr) {
        destroy_hidden_window(window);
        tray.window = nullptr;
        tray.entries.reset();
        tray.icon.reset();
        return fail("the tray icon cannot be created");
    }
    return {};
}

result<> win32_tray_host::set_tooltip(std::string_view id, std::string_view text) {
    impl& tray = *m_impl;
    if (tray.window == nullptr || tray.removed || id != tray.id) {
        return {};
    }
    tray.tooltip = wide(fitted_text_of(text, std::size(NOTIFYICONDATAW{}.szTip)));
    if (tray.shown) {
        NOTIFYICONDATAW data = tray.notify_data(NIF_TIP | NIF_SHOWTIP);
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    return {};
}

result<unique_icon> icon_from_png(std::span<const std::uint8_t> png) {
    // Icon resources may hold a PNG as it is; Windows decodes it with its alpha.
    unique_icon icon(CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE,
                                              icon_resource_version, 0, 0, LR_DEFAULTCOLOR));
    if (!icon) {
        return fail("the tray icon image cannot be decoded");
    }
    return icon;
}

HMENU native_menu_of(const menu& entries) {
    const auto* native = dynamic_cast<const win32_menu*>(&entries);
    return native != nullptr ? native->handle() : nullptr;
}

void win32_tray_host::remove_tray() {
    m_impl->remove();
}

HWND win32_tray_host::icon_window() const {
    return m_impl->window;
}

} // namespace tovi::detail
