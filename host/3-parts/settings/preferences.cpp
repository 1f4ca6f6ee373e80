#include "settings/preferences.hpp"

#include "base/strict_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <variant>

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
    hide_for_full_screen,
    input_reader,
};

// clang-format off
constexpr std::array<std::string_view, 14> field_keys{
    "privacyMode", "showKeyboard", "showMouse", "highlightConsent", "noticeSeen", "privacyShortcut",
    "coat",        "coatId",       "scale",     "sleepMinutes",     "language",   "leftHandedMouse",
    "hideForFullScreen", "inputReader",
};
// clang-format on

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
    case field::hide_for_full_screen:
        return &p.hide_for_full_screen;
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

// Each field's reading rules; a repeated key, and which fault of several is the one reported, are
// the strict reader's.
class preferences_rules final : public strict_record {
public:
    Preferences read;

    result<> top(const strict_value& value) override {
        if (value == strict_value{json_container::object}) {
            return {};
        }
        const bool wrong_type = value == strict_value{json_container::array} || value == strict_value{nullptr};
        return fail(wrong_type ? "wrong type" : "not an object");
    }

    result<strict_member> key(std::string_view name) override {
        const auto f = field_of(name);
        if (!f) {
            return fail("unknown field");
        }
        m_current = *f;
        return strict_member::read;
    }

    result<> value(strict_value value) override {
        if (const auto* flag = std::get_if<bool>(&value)) {
            bool* member = bool_member(read, m_current);
            if (member == nullptr) {
                return fail("wrong type");
            }
            *member = *flag;
            return {};
        }
        if (auto* text = std::get_if<std::string>(&value)) {
            std::string* member = text_member(read, m_current);
            if (member == nullptr) {
                return fail("wrong type");
            }
            *member = std::move(*text);
            return {};
        }
        // Only integers written with a minus sign ("-0" included) come as signed.
        if (const auto* negative = std::get_if<std::int64_t>(&value)) {
            if (m_current == field::scale) {
                read.scale = static_cast<float>(*negative);
                return {};
            }
            return fail(integer_field() ? "negative number" : "wrong type");
        }
        if (const auto* whole = std::get_if<std::uint64_t>(&value)) {
            return unsigned_value(*whole);
        }
        if (const auto* fraction = std::get_if<json_fraction>(&value)) {
            if (m_current != field::scale) {
                return fail(integer_field() ? "not an integer" : "wrong type");
            }
            read.scale = nearest_float(fraction->nearest, fraction->text);
            return {};
        }
        return fail("wrong type");
    }

private:
    [[nodiscard]] bool integer_field() const { return m_current == field::coat || m_current == field::sleep_minutes; }

    result<> unsigned_value(std::uint64_t value) {
        switch (m_current) {
        case field::scale:
            read.scale = static_cast<float>(value);
            return {};
        case field::coat:
            if (value > std::numeric_limits<std::uint8_t>::max()) {
                return fail("number out of range");
            }
            read.coat = static_cast<std::uint8_t>(value);
            return {};
        case field::sleep_minutes:
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                return fail("number out of range");
            }
            read.sleep_minutes = static_cast<std::uint32_t>(value);
            return {};
        default:
            return fail("wrong type");
        }
    }

    field m_current = field::privacy_mode;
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
    boolean(field::hide_for_full_screen, p.hide_for_full_screen);
    boolean(field::input_reader, p.input_reader);
    out += close;
    return out;
}

std::string fault_text(const strict_json_error& error) {
    switch (error.fault) {
    case strict_json_fault::nul_byte:
        return "NUL byte";
    case strict_json_fault::duplicate_key:
        return "duplicate field";
    case strict_json_fault::refused:
        return error.text;
    case strict_json_fault::malformed:
        break;
    }
    return "malformed JSON";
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
    preferences_rules rules;
    if (auto read = read_strict_json(json_text, rules); !read) {
        return std::unexpected("invalid preferences: " + fault_text(read.error()));
    }
    return normalize_preferences(std::move(rules.read));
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
