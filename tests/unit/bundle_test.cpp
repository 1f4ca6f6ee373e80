#include "base/bundle.hpp"

#include <gtest/gtest.h>

#include <zstd.h>

#include <vector>

namespace tovi {
namespace {

// The archive layout written by tools/pack_bundle: path NUL type NUL size(8, LE) bytes.
std::vector<std::uint8_t> pack(const std::vector<std::tuple<std::string, std::string, std::string>>& files) {
    std::string raw;
    for (const auto& [path, type, bytes] : files) {
        raw += path + '\0' + type + '\0';
        std::uint64_t size = bytes.size();
        for (int i = 0; i < 8; ++i, size >>= 8U)
            raw.push_back(static_cast<char>(size & 0xFFU));
        raw += bytes;
    }
    std::vector<std::uint8_t> out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

TEST(page_bundle, unpacks_and_finds_files_by_request_path) {
    auto bundle = page_bundle::unpack(pack({{"index.html", "text/html", "<p>hi</p>"},
                                            {"assets/index.js", "text/javascript", "x=1"},
                                            {"assets/a b.css", "text/css", ""}}));
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->size(), 3U);

    struct lookup {
        const char* request;
        const char* found; // nullptr: 404
    };
    for (const auto& [request, found] : {
             lookup{"/", "<p>hi</p>"},
             lookup{"", "<p>hi</p>"},
             lookup{"/index.html?view=settings", "<p>hi</p>"},
             lookup{"/assets/index.js#x", "x=1"},
             lookup{"/assets/a%20b.css", ""},
             lookup{"/assets/missing.js", nullptr},
             lookup{"/assets/../index.html", nullptr},
             lookup{"/../index.html", nullptr},
             lookup{"/%2e%2e/index.html", nullptr},
             lookup{"/assets/%2E%2E/index.html", nullptr},
             lookup{"/assets/..%2Findex.html", nullptr},
             lookup{"/assets/..%5Cindex.html", nullptr},
             lookup{"/assets\\..\\index.html", nullptr},
             lookup{"/index.html%00.js", nullptr},
             lookup{"/index.html%", nullptr},
             lookup{"/index.html%zz", nullptr},
         }) {
        const bundle_file* file = bundle->find(request);
        if (found == nullptr) {
            EXPECT_EQ(file, nullptr) << request;
        } else {
            ASSERT_NE(file, nullptr) << request;
            EXPECT_EQ(file->bytes, found) << request;
        }
    }
    EXPECT_EQ(bundle->find("/assets/index.js")->content_type, "text/javascript");
}

TEST(page_bundle, refuses_damaged_archives) {
    auto good = pack({{"index.html", "text/html", "hello"}});
    auto truncated = good;
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(page_bundle::unpack(truncated));
    EXPECT_FALSE(page_bundle::unpack({}));
    // A record claiming more bytes than the archive holds.
    std::string raw =
        std::string("index.html") + '\0' + "text/html" + '\0' + std::string("\xff\0\0\0\0\0\0\0", 8) + "hi";
    std::vector<std::uint8_t> packed(ZSTD_compressBound(raw.size()));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), 3));
    EXPECT_FALSE(page_bundle::unpack(packed));
}

} // namespace
} // namespace tovi
