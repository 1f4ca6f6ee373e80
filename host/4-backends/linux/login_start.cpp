// Starting with the desktop session through an XDG autostart entry, the record every Linux
// desktop reads at login.

#include "linux/login_start.hpp"

#include "base/atomic_file.hpp"
#include "base/desktop_entry.hpp"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tovi::detail {

namespace {

namespace fs = std::filesystem;

result<fs::path> autostart_entry(std::string_view identifier) {
    // GLib follows XDG_CONFIG_HOME and falls back to ~/.config, as the desktops do.
    const gchar* config = g_get_user_config_dir();
    if (config == nullptr || *config == '\0' || !fs::path(config).is_absolute()) {
        return fail("no user configuration folder");
    }
    return fs::path(config) / "autostart" / (std::string(identifier) + ".desktop");
}

// The program as the session should start it: the installed command by name, so that an
// upgrade while Tovi runs (which leaves the running binary deleted) changes nothing; a copy run
// from elsewhere than the PATH starts that copy.
result<std::string> own_executable() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) {
        return fail("cannot find the running program");
    }
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): read, never set, by the program
    return autostart_command(self.string(), path != nullptr ? path : "");
}

} // namespace

result<bool> autostart_enabled(std::string_view identifier) {
    const auto entry = autostart_entry(identifier);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    std::error_code error;
    const auto status = fs::symlink_status(*entry, error);
    // A file where the folder should be hides no entry either.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        return fail("cannot read the autostart entry: " + error.message());
    }
    if (!fs::exists(status)) {
        return false;
    }
    const auto text = read_whole_file(*entry);
    if (!text) {
        return fail("cannot read the autostart entry: " + text.error());
    }
    return autostart_entry_enabled(*text);
}

result<> set_autostart(std::string_view identifier, bool on) {
    const auto entry = autostart_entry(identifier);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    std::error_code error;
    if (!on) {
        fs::remove(*entry, error);
        if (error) {
            return fail("cannot remove the autostart entry: " + error.message());
        }
        return {};
    }
    const auto executable = own_executable();
    if (!executable) {
        return std::unexpected(executable.error());
    }
    fs::create_directories(entry->parent_path(), error);
    if (error) {
        return fail("cannot create the autostart folder: " + error.message());
    }
    fs::path temporary = *entry;
    temporary += ".tmp";
    const auto written = replace_file_atomically(*entry, temporary, autostart_entry_text(*executable));
    if (!written) {
        return fail("cannot write the autostart entry: " + written.error());
    }
    return {};
}

} // namespace tovi::detail
