// Any bytes into the preferences reader and the shortcut parser: no crash, no sanitizer report,
// and every record that is accepted is normalised and survives both writers unchanged.

#include "base/shortcut.hpp"
#include "settings/preferences.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto read = tovi::read_preferences(text)) {
        if (tovi::normalize_preferences(*read) != *read) {
            std::abort();
        }
        for (const auto& written : {tovi::write_preferences_pretty(*read), tovi::write_preferences_compact(*read)}) {
            const auto back = tovi::read_preferences(written);
            if (!back || *back != *read) {
                std::abort();
            }
        }
    }

    if (const auto shortcut = tovi::parse_shortcut(text)) {
        if (shortcut->code.empty()) {
            std::abort();
        }
    }
    return 0;
}
