// Any bytes into the window-position reader: no crash, no sanitizer report, and an accepted
// position survives its writer unchanged.

#include "windows/placement.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto position = tovi::parse_pet_position(text)) {
        const auto back = tovi::parse_pet_position(tovi::encode_pet_position(*position));
        if (!back || *back != *position) {
            std::abort();
        }
    }
    return 0;
}
