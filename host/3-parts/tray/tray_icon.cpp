#include "tray/tray_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace tovi {

namespace {

// Drawn from shapes rather than shipped as a file: the artwork lives in this source, and the
// picture is rebuilt at any size by changing one constant.

struct point {
    double x;
    double y;
};

struct rgb {
    double r;
    double g;
    double b;
};

constexpr int samples_per_axis = 8;

constexpr rgb amber_top{1.00, 0.74, 0.25};
constexpr rgb amber_bottom{0.93, 0.56, 0.08};
constexpr rgb slab_face{0.97, 0.94, 0.87};
constexpr rgb slab_edge{0.80, 0.72, 0.58};
constexpr rgb key_cap{0.74, 0.69, 0.60};
constexpr rgb fur{0.09, 0.09, 0.11};
constexpr rgb eye{1.00, 0.84, 0.12};
constexpr rgb pupil{0.05, 0.05, 0.06};
constexpr rgb nose{0.96, 0.62, 0.70};

double squared(double v) {
    return v * v;
}

bool in_rounded_rect(point p, double left, double top, double right, double bottom, double radius) {
    const double cx = std::clamp(p.x, left + radius, right - radius);
    const double cy = std::clamp(p.y, top + radius, bottom - radius);
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom &&
           squared(p.x - cx) + squared(p.y - cy) <= squared(radius);
}

bool in_ellipse(point p, point centre, double rx, double ry) {
    return squared((p.x - centre.x) / rx) + squared((p.y - centre.y) / ry) <= 1.0;
}

bool in_triangle(point p, point a, point b, point c) {
    const auto side = [](point p1, point p2, point p3) {
        return (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y);
    };
    const double d1 = side(p, a, b);
    const double d2 = side(p, b, c);
    const double d3 = side(p, c, a);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

double distance_to_segment(point p, point a, point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

point bezier(const std::array<point, 4>& c, double t) {
    const double u = 1 - t;
    const double a = u * u * u;
    const double b = 3 * u * u * t;
    const double d = 3 * u * t * t;
    const double e = t * t * t;
    return {a * c[0].x + b * c[1].x + d * c[2].x + e * c[3].x, a * c[0].y + b * c[1].y + d * c[2].y + e * c[3].y};
}

// The tail as a polyline with a width that narrows towards the curled tip.
struct tail_shape {
    std::vector<point> path;
    std::vector<double> radius;

    tail_shape() {
        const std::array<std::array<point, 4>, 2> curves{{
            {{{19.0, 23.2}, {25.5, 24.2}, {28.6, 18.0}, {26.6, 12.6}}},
            {{{26.6, 12.6}, {25.6, 9.6}, {22.4, 9.4}, {22.9, 11.9}}},
        }};
        constexpr int steps = 48;
        const int total = static_cast<int>(curves.size()) * steps;
        for (std::size_t c = 0; c < curves.size(); ++c) {
            for (int i = 0; i <= steps; ++i) {
                if (c > 0 && i == 0) continue;
                path.push_back(bezier(curves.at(c), static_cast<double>(i) / steps));
                const double along = static_cast<double>(static_cast<int>(c) * steps + i) / total;
                radius.push_back(1.45 - 0.55 * along);
            }
        }
    }

    [[nodiscard]] bool contains(point p) const {
        for (std::size_t i = 1; i < path.size(); ++i) {
            if (distance_to_segment(p, path[i - 1], path[i]) <= radius[i]) return true;
        }
        return false;
    }
};

bool in_cat(point p, const tail_shape& tail) {
    const bool body = in_ellipse(p, {14.5, 18.6}, 6.0, 6.4) && p.y <= 24.4;
    const bool haunches = in_ellipse(p, {14.5, 21.6}, 7.4, 3.2) && p.y <= 24.4;
    const bool head = in_ellipse(p, {14.5, 10.8}, 5.7, 5.2);
    const bool left_ear = in_triangle(p, {9.2, 9.0}, {9.9, 2.7}, {14.0, 6.4});
    const bool right_ear = in_triangle(p, {15.0, 6.4}, {19.1, 2.7}, {19.8, 9.0});
    const bool paws = in_ellipse(p, {12.2, 24.3}, 1.7, 1.0) || in_ellipse(p, {16.8, 24.3}, 1.7, 1.0);
    return body || haunches || head || left_ear || right_ear || paws || tail.contains(p);
}

// The colour under one sample point, or nothing where the icon is transparent.
bool shade(point p, const tail_shape& tail, rgb& out) {
    const double size = tray_icon_size;
    if (!in_rounded_rect(p, 0, 0, size, size, 7.0)) return false;
    const double t = p.y / size;
    out = {amber_top.r + (amber_bottom.r - amber_top.r) * t, amber_top.g + (amber_bottom.g - amber_top.g) * t,
           amber_top.b + (amber_bottom.b - amber_top.b) * t};

    if (in_rounded_rect(p, 3.0, 23.0, 29.0, 29.6, 1.8)) {
        out = p.y > 28.4 ? slab_edge : slab_face;
        // Two rows of key caps, offset like a real keyboard.
        for (int row = 0; row < 2; ++row) {
            const double top = 24.4 + row * 2.1;
            const double offset = row == 0 ? 4.6 : 5.6;
            for (int key = 0; key < 8; ++key) {
                const double left = offset + key * 2.75;
                if (left + 1.9 > 27.6) break;
                if (in_rounded_rect(p, left, top, left + 1.9, top + 1.4, 0.35)) out = key_cap;
            }
        }
    }

    if (in_cat(p, tail)) {
        out = fur;
        for (const point centre : {point{12.3, 11.2}, point{16.7, 11.2}}) {
            if (in_ellipse(p, centre, 1.6, 1.75)) {
                out = in_ellipse(p, centre, 0.32, 1.2) ? pupil : eye;
            }
        }
        if (in_triangle(p, {13.8, 13.6}, {15.2, 13.6}, {14.5, 14.4})) out = nose;
    }
    return true;
}

std::uint8_t channel(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

std::vector<std::uint8_t> draw_rgba() {
    const tail_shape tail;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(tray_icon_size * tray_icon_size * 4));
    constexpr double samples = samples_per_axis * samples_per_axis;
    for (int y = 0; y < tray_icon_size; ++y) {
        for (int x = 0; x < tray_icon_size; ++x) {
            rgb sum{0, 0, 0};
            double covered = 0;
            for (int sy = 0; sy < samples_per_axis; ++sy) {
                for (int sx = 0; sx < samples_per_axis; ++sx) {
                    const point p{x + (sx + 0.5) / samples_per_axis, y + (sy + 0.5) / samples_per_axis};
                    rgb colour{};
                    if (shade(p, tail, colour)) {
                        sum = {sum.r + colour.r, sum.g + colour.g, sum.b + colour.b};
                        covered += 1;
                    }
                }
            }
            const auto at = static_cast<std::size_t>(y * tray_icon_size + x) * 4;
            if (covered > 0) {
                pixels[at] = channel(sum.r / covered);
                pixels[at + 1] = channel(sum.g / covered);
                pixels[at + 2] = channel(sum.b / covered);
            }
            pixels[at + 3] = channel(covered / samples);
        }
    }
    return pixels;
}

// --- PNG encoding: stored (uncompressed) deflate blocks are valid zlib and keep this tiny ---

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
            t.at(n) = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFU;
    for (const std::uint8_t b : bytes)
        c = table.at((c ^ b) & 0xFFU) ^ (c >> 8U);
    return c ^ 0xFFFFFFFFU;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t v : bytes) {
        a = (a + v) % 65521U;
        b = (b + a) % 65521U;
    }
    return (b << 16U) | a;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> static_cast<unsigned>(shift)));
}

void chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(std::span(out).subspan(start)));
}

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> rgba, int size) {
    std::vector<std::uint8_t> raw;
    const auto stride = static_cast<std::size_t>(size) * 4;
    for (std::size_t row = 0; row < static_cast<std::size_t>(size); ++row) {
        raw.push_back(0); // filter: none
        const auto line = rgba.subspan(row * stride, stride);
        raw.insert(raw.end(), line.begin(), line.end());
    }

    std::vector<std::uint8_t> zlib{0x78, 0x01};
    constexpr std::size_t max_block = 65535;
    for (std::size_t at = 0; at < raw.size(); at += max_block) {
        const std::size_t length = std::min(max_block, raw.size() - at);
        const bool last = at + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        const auto len = static_cast<std::uint16_t>(length);
        const auto nlen = static_cast<std::uint16_t>(~len);
        zlib.insert(zlib.end(), {static_cast<std::uint8_t>(len & 0xFFU), static_cast<std::uint8_t>(len >> 8U),
                                 static_cast<std::uint8_t>(nlen & 0xFFU), static_cast<std::uint8_t>(nlen >> 8U)});
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    put32(zlib, adler32(raw));

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", {});
    return png;
}

} // namespace

std::span<const std::uint8_t> tray_icon_png() {
    static const std::vector<std::uint8_t> png = encode_png(draw_rgba(), tray_icon_size);
    return png;
}

} // namespace tovi
