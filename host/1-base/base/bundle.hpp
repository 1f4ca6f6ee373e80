#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace tovi {

struct bundle_file {
    std::string content_type;
    std::string bytes;
};

// The page bundle, decompressed once at start and read-only afterwards.
class page_bundle {
public:
    // Unpacks the archive written by tools/pack_bundle (zstd over path/type/size records).
    static std::expected<page_bundle, std::string> unpack(std::span<const std::uint8_t> compressed);
    // A bundle from files already in memory (paths without a leading slash).
    static page_bundle from_files(std::map<std::string, bundle_file, std::less<>> files);

    // The file a request path names ("/", "/index.html", "/assets/index.js?v=1"), or null:
    // unknown paths and any path with a ".." segment, percent-encoded or not, name nothing.
    [[nodiscard]] const bundle_file* find(std::string_view request_path) const;

    [[nodiscard]] std::size_t size() const { return m_files.size(); }

private:
    std::map<std::string, bundle_file, std::less<>> m_files;
};

// Percent-decodes a URL path; nothing for malformed escapes or an encoded NUL.
[[nodiscard]] std::expected<std::string, std::string> percent_decode(std::string_view text);

} // namespace tovi
