#include "layout.hpp"

#include "../x11/key_table.hpp"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <utility>

namespace hookwise::detail::layout {
namespace {

constexpr std::uint32_t first_x11_keycode = 8;

std::optional<Key> latin_letter(std::uint32_t keysym) noexcept {
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) {
        return static_cast<Key>(static_cast<std::uint32_t>(Key::KeyA) + (keysym - XKB_KEY_a));
    }
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) {
        return static_cast<Key>(static_cast<std::uint32_t>(Key::KeyA) + (keysym - XKB_KEY_A));
    }
    return std::nullopt;
}

std::optional<Key> digit(std::uint32_t keysym) noexcept {
    if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) {
        return static_cast<Key>(static_cast<std::uint32_t>(Key::Digit0) + (keysym - XKB_KEY_0));
    }
    return std::nullopt;
}

// What each key of a US keyboard types unshifted besides letters and digits.
std::optional<Key> us_punctuation(std::uint32_t keysym) noexcept {
    switch (keysym) {
    case XKB_KEY_grave:
        return Key::Backquote;
    case XKB_KEY_minus:
        return Key::Minus;
    case XKB_KEY_equal:
        return Key::Equal;
    case XKB_KEY_bracketleft:
        return Key::BracketLeft;
    case XKB_KEY_bracketright:
        return Key::BracketRight;
    case XKB_KEY_backslash:
        return Key::Backslash;
    case XKB_KEY_semicolon:
        return Key::Semicolon;
    case XKB_KEY_apostrophe:
        return Key::Quote;
    case XKB_KEY_comma:
        return Key::Comma;
    case XKB_KEY_period:
        return Key::Period;
    case XKB_KEY_slash:
        return Key::Slash;
    default:
        return std::nullopt;
    }
}

// The first keysym a key has at one level of one of its groups, or none.
std::uint32_t keysym_at(xkb_keymap* keymap, xkb_keycode_t keycode, xkb_layout_index_t group, xkb_level_index_t level) {
    if (level >= xkb_keymap_num_levels_for_key(keymap, keycode, group)) {
        return XKB_KEY_NoSymbol;
    }
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, group, level, &syms);
    return count > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

struct variant_unref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using variant_ptr = std::unique_ptr<GVariant, variant_unref>;

struct connection_closer {
    void operator()(GDBusConnection* connection) const noexcept {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};

std::string string_property(GVariant* properties, const char* name) {
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, name, "&s", &text) && text != nullptr) {
        return text;
    }
    return {};
}

} // namespace

std::optional<Key> key_typing(std::uint32_t first_keysym, std::uint32_t second_keysym) noexcept {
    if (auto letter = latin_letter(first_keysym)) {
        return letter;
    }
    if (auto letter = latin_letter(second_keysym)) {
        return letter;
    }
    if (auto number = digit(first_keysym)) {
        return number;
    }
    if (auto number = digit(second_keysym)) {
        return number;
    }
    return us_punctuation(first_keysym);
}

bool follows_layout(Key physical) noexcept {
    const auto value = static_cast<std::uint32_t>(physical);
    const auto in = [value](Key first, Key last) {
        return value >= static_cast<std::uint32_t>(first) && value <= static_cast<std::uint32_t>(last);
    };
    return in(Key::Digit0, Key::KeyZ) || in(Key::Semicolon, Key::IntlBackslash);
}

void context_deleter::operator()(xkb_context* context) const noexcept {
    xkb_context_unref(context);
}
void keymap_deleter::operator()(xkb_keymap* keymap) const noexcept {
    xkb_keymap_unref(keymap);
}
void state_deleter::operator()(xkb_state* state) const noexcept {
    xkb_state_unref(state);
}

context_ptr new_context() {
    // The keymap is the user's, not the environment's: XKB_DEFAULT_* and include paths from the
    // environment are left out.
    return context_ptr(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
}

keymap_ptr keymap_from_names(xkb_context* context, const layout_names& names) {
    if (context == nullptr) {
        return nullptr;
    }
    const auto or_null = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    const xkb_rule_names rules{nullptr, or_null(names.model), or_null(names.layout), or_null(names.variant),
                               or_null(names.options)};
    return keymap_ptr(xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

key_names::key_names(xkb_keymap* keymap) {
    if (keymap == nullptr) {
        return;
    }
    const xkb_layout_index_t group_count = xkb_keymap_num_layouts(keymap);
    m_groups.resize(group_count);
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    for (xkb_keycode_t keycode = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), first_x11_keycode);
         keycode <= last; ++keycode) {
        const KeyId physical = key_from_x11_keycode(keycode);
        const Key* place = std::get_if<Key>(&physical);
        if (place == nullptr || !follows_layout(*place)) {
            continue;
        }
        const xkb_layout_index_t key_groups = xkb_keymap_num_layouts_for_key(keymap, keycode);
        if (key_groups == 0) {
            continue;
        }
        for (xkb_layout_index_t group = 0; group < group_count; ++group) {
            // A key with fewer groups than the keymap wraps round them, XKB's default.
            const xkb_layout_index_t own = group % key_groups;
            m_groups[group][keycode] =
                key_typing(keysym_at(keymap, keycode, own, 0), keysym_at(keymap, keycode, own, 1));
        }
    }
}

KeyId key_names::name(std::uint32_t keycode, std::uint32_t group) const noexcept {
    if (keycode < 256 && !m_groups.empty()) {
        if (const auto& named = m_groups[group % m_groups.size()][keycode]) {
            return *named;
        }
    }
    return key_from_x11_keycode(keycode);
}

std::optional<layout_names> system_layout() {
    // Asked once at start (the service may first have to be started for us); a system without
    // it must not hold the capture up.
    constexpr int deadline_ms = 1500;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (raw == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const std::unique_ptr<GDBusConnection, connection_closer> connection(raw);
    const variant_ptr reply(g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.locale1", "/org/freedesktop/locale1", "org.freedesktop.DBus.Properties",
        "GetAll", g_variant_new("(s)", "org.freedesktop.locale1"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        deadline_ms, nullptr, &error));
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const variant_ptr properties(g_variant_get_child_value(reply.get(), 0));
    layout_names names{string_property(properties.get(), "X11Layout"), string_property(properties.get(), "X11Variant"),
                       string_property(properties.get(), "X11Options"), string_property(properties.get(), "X11Model")};
    if (names.layout.empty()) {
        return std::nullopt;
    }
    return names;
}

} // namespace hookwise::detail::layout
