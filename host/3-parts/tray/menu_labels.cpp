#include "tray/menu_labels.hpp"

#include "base/strict_json.hpp"

#include <algorithm>
#include <variant>

namespace tovi {

namespace {

std::string in_quotes(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// Exactly the eight keys, each a string; the strict reader refuses one given twice.
class labels_rules final : public strict_record {
public:
    MenuLabels labels;

    result<> top(const strict_value& value) override {
        if (value == strict_value{json_container::object}) return {};
        return fail("expected an object");
    }
    result<strict_member> key(std::string_view name) override {
        const auto it = std::ranges::find(menu_label_fields, name, &menu_label_field::key);
        if (it == menu_label_fields.end()) return fail("unknown key " + in_quotes(name));
        m_field = static_cast<std::size_t>(it - menu_label_fields.begin());
        m_seen.at(m_field) = true;
        return strict_member::read;
    }
    result<> value(strict_value value) override {
        auto* text = std::get_if<std::string>(&value);
        if (text == nullptr) return fail(in_quotes(menu_label_fields.at(m_field).key) + " must be a string");
        labels.*(menu_label_fields.at(m_field).member) = std::move(*text);
        return {};
    }
    result<> finish() override {
        for (std::size_t i = 0; i < menu_label_fields.size(); ++i) {
            if (!m_seen.at(i)) return fail("missing key " + in_quotes(menu_label_fields.at(i).key));
        }
        return {};
    }

private:
    std::array<bool, menu_label_fields.size()> m_seen{};
    std::size_t m_field = 0;
};

} // namespace

result<MenuLabels> read_menu_labels(std::string_view json_text) {
    labels_rules rules;
    if (auto read = read_strict_json(json_text, rules); !read) {
        auto& error = read.error();
        if (error.fault == strict_json_fault::duplicate_key) return fail("repeated key " + in_quotes(error.text));
        if (error.fault == strict_json_fault::refused) return std::unexpected(std::move(error.text));
        return fail("not valid JSON");
    }
    return std::move(rules.labels);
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
