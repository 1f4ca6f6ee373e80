#pragma once

// Capture on Wayland through the input reader, which the desktop lets start (pkexec) for the user
// alone, rather than through membership of the input group.

#include "base/commands.hpp"
#include "platform/platform.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace tovi {

class InputController;

// Where the package puts them; the policy's exec.path names the same reader.
inline constexpr std::string_view input_reader_path = "/usr/libexec/tovi/tovi-input-reader";
inline constexpr std::string_view input_reader_policy = "/usr/share/polkit-1/actions/com.corvel.tovi.read-input.policy";
inline constexpr std::string_view pkexec_path = "/usr/bin/pkexec";

// Why the reader cannot be offered: "" when it can, "noPkexec", or "notInstalled" (a build run
// from the source tree).
[[nodiscard]] std::string_view input_reader_unavailable_reason();

// What the input source and the guide's commands share about the reader.
struct input_reader_choice {
    // The saved preference: the user chose the reader before.
    std::function<bool()> preferred;
    // The guide's button asked for it in this run.
    std::atomic<bool> requested{false};
    // A reader ended by itself (or was refused): no new one starts, and asks for a password,
    // until the user asks again.
    std::atomic<bool> held_back{false};

    [[nodiscard]] bool wanted() const { return requested.load() || (preferred && preferred()); }
};

// Registers "get_input_reader" ({"available": bool, "reason": text}) and "start_input_reader"
// (starts capture through the reader; the status, as "start_input" answers).
void add_input_reader_commands(command_table& table, platform& ui, InputController& input,
                               std::shared_ptr<input_reader_choice> choice);

} // namespace tovi
