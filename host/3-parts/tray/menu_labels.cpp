#include "tray/menu_labels.hpp"

#include <algorithm>
#include <optional>

namespace tovi {

namespace {

// A SAX reader rather than the DOM: the DOM keeps only the last of two equal keys, so a
// repeated key could not be told apart from a single one.
class labels_reader final : public nlohmann::json_sax<json> {
public:
    MenuLabels labels;
    std::string error;

    [[nodiscard]] bool complete() {
        if (!error.empty()) return false;
        if (!m_closed) return fail("expected an object");
        for (std::size_t i = 0; i < menu_label_fields.size(); ++i) {
            if (!m_seen.at(i)) return fail("missing key \"" + std::string(menu_label_fields.at(i).key) + "\"");
        }
        return true;
    }

    bool null() override { return not_a_string(); }
    bool boolean(bool /*unused*/) override { return not_a_string(); }
    bool number_integer(number_integer_t /*unused*/) override { return not_a_string(); }
    bool number_unsigned(number_unsigned_t /*unused*/) override { return not_a_string(); }
    bool number_float(number_float_t /*unused*/, const string_t& /*unused*/) override { return not_a_string(); }
    bool binary(binary_t& /*unused*/) override { return not_a_string(); }
    bool string(string_t& value) override {
        if (!m_field) return not_a_string();
        labels.*(menu_label_fields.at(*m_field).member) = std::move(value);
        m_field.reset();
        return true;
    }
    bool start_object(std::size_t /*unused*/) override {
        if (m_opened) return not_a_string();
        m_opened = true;
        return true;
    }
    bool key(string_t& name) override {
        const auto it = std::ranges::find(menu_label_fields, std::string_view(name), &menu_label_field::key);
        if (it == menu_label_fields.end()) return fail("unknown key \"" + name + "\"");
        const auto index = static_cast<std::size_t>(it - menu_label_fields.begin());
        if (m_seen.at(index)) return fail("repeated key \"" + name + "\"");
        m_seen.at(index) = true;
        m_field = index;
        return true;
    }
    bool end_object() override {
        m_closed = true;
        return true;
    }
    bool start_array(std::size_t /*unused*/) override { return not_a_string(); }
    bool end_array() override { return false; }
    bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/,
                     const nlohmann::detail::exception& /*unused*/) override {
        return fail("not valid JSON");
    }

private:
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }
    bool not_a_string() {
        if (!m_opened) return fail("expected an object");
        return fail("\"" + std::string(menu_label_fields.at(m_field.value_or(0)).key) + "\" must be a string");
    }

    std::array<bool, menu_label_fields.size()> m_seen{};
    std::optional<std::size_t> m_field;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace

result<MenuLabels> read_menu_labels(std::string_view json_text) {
    labels_reader reader;
    const bool parsed =
        json::sax_parse(json_text.begin(), json_text.end(), &reader, json::input_format_t::json, true, false);
    if (!reader.complete() || !parsed) {
        return std::unexpected(reader.error.empty() ? std::string("not valid JSON") : reader.error);
    }
    return std::move(reader.labels);
}

result<MenuLabels> read_menu_labels_value(const json& value) {
    if (!value.is_object()) {
        return std::unexpected("expected an object");
    }
    return read_menu_labels(value.dump());
}

std::size_t count_code_points(std::string_view utf8) {
    // Every code point has exactly one byte that is not a continuation byte (10xxxxxx).
    return static_cast<std::size_t>(
        std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

bool menu_labels_valid(const MenuLabels& labels) {
    return std::ranges::all_of(menu_label_fields, [&](const menu_label_field& field) {
        const std::size_t length = count_code_points(labels.*field.member);
        return length >= 1 && length <= menu_label_max_code_points;
    });
}

} // namespace tovi
