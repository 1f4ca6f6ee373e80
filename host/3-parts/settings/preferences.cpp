#include "settings/preferences.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tovi {

namespace {

constexpr std::size_t coat_id_max_bytes = 24;
constexpr std::size_t language_max_bytes = 12;
constexpr std::uint8_t last_coat = 5;
constexpr std::uint32_t max_sleep_minutes = 120;
constexpr float min_scale = 0.6F;
constexpr float max_scale = 1.6F;

bool is_identifier(std::string_view text, std::size_t max_bytes) {
    if (text.empty() || text.size() > max_bytes) {
        return false;
    }
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

enum class field : std::uint8_t {
    privacy_mode,
    show_keyboard,
    show_mouse,
    highlight_consent,
    notice_seen,
    privacy_shortcut,
    coat,
    coat_id,
    scale,
    sleep_minutes,
    language,
    left_handed_mouse,
    input_reader,
};

constexpr std::array<std::string_view, 13> field_keys{
    "privacyMode", "showKeyboard", "showMouse",    "highlightConsent", "noticeSeen",      "privacyShortcut", "coat",
    "coatId",      "scale",        "sleepMinutes", "language",         "leftHandedMouse", "inputReader",
};

std::optional<field> field_of(std::string_view key) {
    for (std::size_t i = 0; i < field_keys.size(); ++i) {
        if (field_keys[i] == key) {
            return static_cast<field>(i);
        }
    }
    return std::nullopt;
}

bool* bool_member(Preferences& p, field f) {
    switch (f) {
    case field::privacy_mode:
        return &p.privacy_mode;
    case field::show_keyboard:
        return &p.show_keyboard;
    case field::show_mouse:
        return &p.show_mouse;
    case field::highlight_consent:
        return &p.highlight_consent;
    case field::notice_seen:
        return &p.notice_seen;
    case field::left_handed_mouse:
        return &p.left_handed_mouse;
    case field::input_reader:
        return &p.input_reader;
    default:
        return nullptr;
    }
}

std::string* text_member(Preferences& p, field f) {
    switch (f) {
    case field::privacy_shortcut:
        return &p.privacy_shortcut;
    case field::coat_id:
        return &p.coat_id;
    case field::language:
        return &p.language;
    default:
        return nullptr;
    }
}

// Overflow to infinity and underflow to zero are what round-to-nearest gives; from_chars reports
// both as out of range instead.
float nearest_float(double parsed, std::string_view literal) {
    float value = 0.0F;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec == std::errc{} && end == literal.data() + literal.size()) {
        return value;
    }
    if (std::fabs(parsed) > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(parsed > 0 ? 1 : -1));
    }
    if (std::fabs(parsed) < static_cast<double>(std::numeric_limits<float>::denorm_min())) {
        return parsed < 0 ? -0.0F : 0.0F;
    }
    return static_cast<float>(parsed);
}

// A SAX consumer rather than a DOM: the DOM silently keeps the last of two equal keys and
// forgets how a number was written, and both decide validity here.
class strict_reader final : public nlohmann::json_sax<nlohmann::json> {
public:
    Preferences result;
    std::string error;

    bool null() override { return fail("wrong type"); }

    bool boolean(bool value) override {
        if (!expect_value()) {
            return false;
        }
        bool* member = bool_member(result, m_current);
        if (member == nullptr) {
            return fail("wrong type");
        }
        *member = value;
        return true;
    }

    bool number_integer(number_integer_t value) override {
        // The lexer reports only integers written with a minus sign here ("-0" included).
        if (!expect_value()) {
            return false;
        }
        if (m_current == field::scale) {
            result.scale = static_cast<float>(value);
            return true;
        }
        return fail(m_current == field::coat || m_current == field::sleep_minutes ? "negative number" : "wrong type");
    }

    bool number_unsigned(number_unsigned_t value) override {
        if (!expect_value()) {
            return false;
        }
        switch (m_current) {
        case field::scale:
            result.scale = static_cast<float>(value);
            return true;
        case field::coat:
            if (value > std::numeric_limits<std::uint8_t>::max()) {
                return fail("number out of range");
            }
            result.coat = static_cast<std::uint8_t>(value);
            return true;
        case field::sleep_minutes:
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                return fail("number out of range");
            }
            result.sleep_minutes = static_cast<std::uint32_t>(value);
            return true;
        default:
            return fail("wrong type");
        }
    }

    bool number_float(number_float_t value, const string_t& literal) override {
        if (!expect_value()) {
            return false;
        }
        if (m_current != field::scale) {
            return fail(m_current == field::coat || m_current == field::sleep_minutes ? "not an integer"
                                                                                      : "wrong type");
        }
        result.scale = nearest_float(value, literal);
        return true;
    }

    bool string(string_t& value) override {
        if (!expect_value()) {
            return false;
        }
        std::string* member = text_member(result, m_current);
        if (member == nullptr) {
            return fail("wrong type");
        }
        *member = std::move(value);
        return true;
    }

    bool binary(binary_t& /*value*/) override { return fail("wrong type"); }

    bool start_object(std::size_t /*elements*/) override {
        if (m_depth != 0) {
            return fail("wrong type");
        }
        m_depth = 1;
        return true;
    }

    bool key(string_t& name) override {
        const auto f = field_of(name);
        if (!f) {
            return fail("unknown field");
        }
        const auto bit = 1U << static_cast<unsigned>(*f);
        if ((m_seen & bit) != 0) {
            return fail("duplicate field");
        }
        m_seen |= bit;
        m_current = *f;
        m_have_key = true;
        return true;
    }

    bool end_object() override {
        m_depth = 0;
        m_done = true;
        return true;
    }

    bool start_array(std::size_t /*elements*/) override { return fail("wrong type"); }
    bool end_array() override { return fail("wrong type"); }

    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& /*ex*/) override {
        return fail("malformed JSON");
    }

    [[nodiscard]] bool done() const { return m_done; }

private:
    bool fail(const char* why) {
        if (error.empty()) {
            error = why;
        }
        return false;
    }

    // A scalar at the top level is not an object; inside the object a value always follows a key.
    bool expect_value() {
        if (m_depth != 1 || !m_have_key) {
            return fail("not an object");
        }
        m_have_key = false;
        return true;
    }

    unsigned m_seen = 0;
    field m_current = field::privacy_mode;
    int m_depth = 0;
    bool m_have_key = false;
    bool m_done = false;
};

void append_json_string(std::string& out, const std::string& text) {
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_preferences(const Preferences& p, bool pretty) {
    const std::string_view open = pretty ? "{\n  " : "{";
    const std::string_view separator = pretty ? ",\n  " : ",";
    const std::string_view colon = pretty ? ": " : ":";
    const std::string_view close = pretty ? "\n}" : "}";

    std::string out{open};
    bool first = true;
    auto name = [&](field f) {
        if (!first) {
            out += separator;
        }
        first = false;
        out += '"';
        out += field_keys[static_cast<std::size_t>(f)];
        out += '"';
        out += colon;
    };
    auto boolean = [&](field f, bool value) {
        name(f);
        out += value ? "true" : "false";
    };
    auto text = [&](field f, const std::string& value) {
        name(f);
        append_json_string(out, value);
    };

    boolean(field::privacy_mode, p.privacy_mode);
    boolean(field::show_keyboard, p.show_keyboard);
    boolean(field::show_mouse, p.show_mouse);
    boolean(field::highlight_consent, p.highlight_consent);
    boolean(field::notice_seen, p.notice_seen);
    text(field::privacy_shortcut, p.privacy_shortcut);
    name(field::coat);
    out += std::to_string(p.coat);
    text(field::coat_id, p.coat_id);
    name(field::scale);
    out += format_scale(p.scale);
    name(field::sleep_minutes);
    out += std::to_string(p.sleep_minutes);
    text(field::language, p.language);
    boolean(field::left_handed_mouse, p.left_handed_mouse);
    boolean(field::input_reader, p.input_reader);
    out += close;
    return out;
}

} // namespace

Preferences normalize_preferences(Preferences p) {
    p.coat = std::min(p.coat, last_coat);
    p.scale = std::isfinite(p.scale) ? std::clamp(p.scale, min_scale, max_scale) : 1.0F;
    p.sleep_minutes = p.sleep_minutes == 0 ? 1 : std::min(p.sleep_minutes, max_sleep_minutes);
    if (!is_identifier(p.coat_id, coat_id_max_bytes)) {
        p.coat_id = "tuxedo";
    }
    if (!is_identifier(p.language, language_max_bytes)) {
        p.language = "auto";
    }
    return p;
}

std::expected<Preferences, std::string> read_preferences(std::string_view json_text) {
    // The JSON library skips a UTF-8 byte-order mark by itself; the file format has none.
    if (json_text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("invalid preferences: byte-order mark");
    }
    // The JSON library also takes a NUL byte for the end of its input, which would let
    // anything after one through; a NUL is never valid JSON.
    if (json_text.find('\0') != std::string_view::npos) {
        return std::unexpected("invalid preferences: NUL byte");
    }
    strict_reader reader;
    const bool ok = nlohmann::json::sax_parse(json_text.begin(), json_text.end(), &reader,
                                              nlohmann::json::input_format_t::json, true, false);
    if (!ok || !reader.done()) {
        return std::unexpected("invalid preferences: " +
                               (reader.error.empty() ? std::string{"not an object"} : reader.error));
    }
    return normalize_preferences(std::move(reader.result));
}

namespace {

// Serialising keeps what decides validity here: integer versus fraction, sign, types.
template <class Json> std::expected<Preferences, std::string> read_parsed(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected("invalid preferences: not an object");
    }
    return read_preferences(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

std::expected<Preferences, std::string> read_preferences_value(const nlohmann::json& value) {
    return read_parsed(value);
}

std::expected<Preferences, std::string> read_preferences_value(const nlohmann::ordered_json& value) {
    return read_parsed(value);
}

std::string write_preferences_compact(const Preferences& preferences) {
    return write_preferences(preferences, false);
}

json preferences_to_json(const Preferences& preferences) {
    return json::parse(write_preferences_compact(preferences));
}

std::string write_preferences_pretty(const Preferences& preferences) {
    return write_preferences(preferences, true);
}

std::string format_scale(float scale) {
    // JSON has no NaN or infinity; normalisation would turn them into 1.0 anyway.
    if (!std::isfinite(scale)) {
        return "1.0";
    }
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scale, std::chars_format::fixed);
    std::string out(buffer.data(), ec == std::errc{} ? end : buffer.data());
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

} // namespace tovi
