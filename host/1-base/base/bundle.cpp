#include "base/bundle.hpp"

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
