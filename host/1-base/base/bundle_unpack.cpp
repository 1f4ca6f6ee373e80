// The bundle's one use of zstd, in a file of its own so that a build without zstd (Windows, for
// now) leaves it out.

#include "base/bundle.hpp"

#include <zstd.h>

#include <cstdint>
#include <string>

namespace tovi {

std::expected<page_bundle, std::string> page_bundle::unpack(std::span<const std::uint8_t> compressed) {
    const unsigned long long raw_size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    if (raw_size == ZSTD_CONTENTSIZE_ERROR || raw_size == ZSTD_CONTENTSIZE_UNKNOWN || raw_size > (256ULL << 20)) {
        return std::unexpected("page bundle is damaged");
    }
    std::string raw(raw_size, '\0');
    const std::size_t got = ZSTD_decompress(raw.data(), raw.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(got) != 0U || got != raw_size) {
        return std::unexpected("page bundle is damaged");
    }

    // Records: path NUL content-type NUL 8-byte little-endian size, then the bytes.
    page_bundle bundle;
    std::string_view rest(raw);
    while (!rest.empty()) {
        const std::size_t path_end = rest.find('\0');
        if (path_end == std::string_view::npos) return std::unexpected("page bundle is damaged");
        const std::string_view path = rest.substr(0, path_end);
        rest.remove_prefix(path_end + 1);
        const std::size_t type_end = rest.find('\0');
        if (type_end == std::string_view::npos) return std::unexpected("page bundle is damaged");
        const std::string_view type = rest.substr(0, type_end);
        rest.remove_prefix(type_end + 1);
        if (rest.size() < 8) return std::unexpected("page bundle is damaged");
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i) {
            size = (size << 8U) | static_cast<unsigned char>(rest[static_cast<std::size_t>(i)]);
        }
        rest.remove_prefix(8);
        if (size > rest.size()) return std::unexpected("page bundle is damaged");
        bundle.m_files.insert_or_assign(std::string(path),
                                        bundle_file{std::string(type), std::string(rest.substr(0, size))});
        rest.remove_prefix(size);
    }
    return bundle;
}

} // namespace tovi
