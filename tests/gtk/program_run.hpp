#pragma once

// What a test or benchmark needs around the whole program run in-process: a data folder of its
// own with the notice answered and consent given (so snapshots carry keys and no settings window
// opens), and the program's standard error kept in a file of that folder.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tovi::testing {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder under the temporary one, named for the caller and this process, made the
// program's data home with a consenting preferences record in it.
inline std::filesystem::path consenting_data_home(std::string_view name) {
    const auto home = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "com.corvel.tovi");
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::ofstream(home / "com.corvel.tovi" / "preferences.json")
        << R"({"privacyMode":false,"showKeyboard":true,"showMouse":true,"highlightConsent":true,)"
           R"("noticeSeen":true,"privacyShortcut":"CommandOrControl+Alt+P","coat":0,"coatId":"tuxedo",)"
           R"("scale":1.0,"sleepMinutes":5,"language":"en","leftHandedMouse":false,"inputReader":false})";
    return home;
}

// Everything the process writes to standard error while this lives goes into `file`.
class captured_stderr {
public:
    explicit captured_stderr(const std::filesystem::path& file)
        : m_saved(::dup(STDERR_FILENO)), m_file(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
        if (m_file >= 0) ::dup2(m_file, STDERR_FILENO);
    }
    captured_stderr(const captured_stderr&) = delete;
    captured_stderr& operator=(const captured_stderr&) = delete;
    ~captured_stderr() { restore(); }

    [[nodiscard]] bool capturing() const { return m_file >= 0; }

    // Standard error is the process's own again.
    void restore() {
        if (m_saved < 0) return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        if (m_file >= 0) ::close(m_file);
        m_file = -1;
    }

private:
    int m_saved;
    int m_file;
};

} // namespace tovi::testing
