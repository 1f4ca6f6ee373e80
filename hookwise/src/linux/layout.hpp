#pragma once

#include <hookwise/hookwise.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace hookwise::detail::layout {

// A key of the main block is named after what it types in the active group, the way a
// Windows virtual key follows the layout: a Latin letter or a digit at its first or second
// level (the letter first), else a punctuation mark a US key types unshifted at its first
// level. Nothing when neither applies: the key keeps its place's name.
std::optional<Key> key_typing(std::uint32_t first_keysym, std::uint32_t second_keysym) noexcept;

// Letters, digits and punctuation follow the layout; modifiers, function, navigation and
// keypad keys are named by their place whatever the layout types on them.
bool follows_layout(Key physical) noexcept;

struct context_deleter {
    void operator()(xkb_context* context) const noexcept;
};
struct keymap_deleter {
    void operator()(xkb_keymap* keymap) const noexcept;
};
struct state_deleter {
    void operator()(xkb_state* state) const noexcept;
};
using context_ptr = std::unique_ptr<xkb_context, context_deleter>;
using keymap_ptr = std::unique_ptr<xkb_keymap, keymap_deleter>;
using state_ptr = std::unique_ptr<xkb_state, state_deleter>;

context_ptr new_context();

// A layout by its XKB names, as `setxkbmap` and the system's settings give them.
struct layout_names {
    std::string layout;
    std::string variant;
    std::string options;
    std::string model;
};

keymap_ptr keymap_from_names(xkb_context* context, const layout_names& names);

// The names of every X key code (the kernel's code plus 8) in each group of one keymap,
// worked out once so that naming a key while the system waits costs an index.
class key_names {
public:
    // Every key by its place, as before any layout is known.
    key_names() = default;
    explicit key_names(xkb_keymap* keymap);

    KeyId name(std::uint32_t keycode, std::uint32_t group) const noexcept;
    std::size_t groups() const noexcept { return m_groups.size(); }

private:
    using group_table = std::array<std::optional<Key>, 256>;
    std::vector<group_table> m_groups;
};

// The layout the system is set to (org.freedesktop.locale1 on the system bus), asked with a
// short deadline; nothing when no such service answers or it names no layout.
std::optional<layout_names> system_layout();

} // namespace hookwise::detail::layout
