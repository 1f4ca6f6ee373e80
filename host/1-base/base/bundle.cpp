#include "base/bundle.hpp"

#include <zstd.h>

#include <cstring>
#include <memory>

namespace tovi {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool has_parent_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

std::expected<std::string, std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::unexpected("truncated escape");
        }
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
            return std::unexpected("bad escape");
        }
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
    }
    return out;
}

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

page_bundle page_bundle::from_files(std::map<std::string, bundle_file, std::less<>> files) {
    page_bundle bundle;
    bundle.m_files = std::move(files);
    return bundle;
}

const bundle_file* page_bundle::find(std::string_view request_path) const {
    const std::size_t cut = request_path.find_first_of("?#");
    auto decoded = percent_decode(request_path.substr(0, cut));
    if (!decoded || has_parent_segment(*decoded)) {
        return nullptr;
    }
    std::string_view path = *decoded;
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        path = "index.html";
    }
    const auto it = m_files.find(path);
    return it == m_files.end() ? nullptr : &it->second;
}

} // namespace tovi
