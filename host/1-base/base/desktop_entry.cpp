#include "base/desktop_entry.hpp"

#include "base/windows.hpp"

#include <algorithm>

namespace tovi {

namespace {

// Characters that make the Exec parser split or expand an unquoted argument.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

std::string exec_argument(std::string_view argument) {
    std::string quoted;
    const bool needs_quotes = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    if (needs_quotes) {
        quoted += '"';
    }
    for (const char c : argument) {
        // Field codes start with a percent sign; a literal one is doubled.
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            quoted += '\\';
        }
        quoted += c;
    }
    if (needs_quotes) {
        quoted += '"';
    }
    // The Exec value is itself a string of the file, whose own escape is the backslash.
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string autostart_entry_text(std::string_view executable) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=";
    text += product_name;
    text += "\nExec=";
    text += exec_argument(executable);
    text += "\nIcon=com.corvel.tovi\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool autostart_entry_enabled(std::string_view text) {
    bool in_main_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return true;
}

std::string autostart_command(std::string_view executable_link, std::string_view path_variable) {
    constexpr std::string_view deleted_marker = " (deleted)";
    std::string_view executable = executable_link;
    if (executable.ends_with(deleted_marker)) {
        executable.remove_suffix(deleted_marker.size());
    }
    // POSIX paths, spelled out by hand: the rules are the desktop's, whatever system builds this.
    const auto slash = executable.rfind('/');
    if (!executable.starts_with('/') || slash == std::string_view::npos || slash + 1 == executable.size()) {
        return std::string(executable);
    }
    const std::string_view name = executable.substr(slash + 1);
    std::size_t start = 0;
    while (start <= path_variable.size()) {
        const auto end = std::min(path_variable.find(':', start), path_variable.size());
        std::string_view folder = path_variable.substr(start, end - start);
        while (folder.size() > 1 && folder.ends_with('/')) {
            folder.remove_suffix(1);
        }
        // Relative entries depend on the folder the session starts in: never trusted.
        if (folder.starts_with('/') && executable.size() == folder.size() + 1 + name.size() &&
            executable.starts_with(folder) && executable[folder.size()] == '/') {
            return std::string(name);
        }
        start = end + 1;
    }
    return std::string(executable);
}

} // namespace tovi
