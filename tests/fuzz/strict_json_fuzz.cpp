// Any bytes into the strict reader, checked against the JSON library's own parser: the text is
// refused only where it is not JSON, holds a NUL byte or repeats a key that is read, and every
// value handed over is the one the parsed document holds, of the same kind.

#include "base/strict_json.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

bool same(const tovi::strict_value& value, const tovi::json& parsed) {
    if (const auto* container = std::get_if<tovi::json_container>(&value)) {
        return *container == tovi::json_container::object ? parsed.is_object() : parsed.is_array();
    }
    if (std::holds_alternative<std::nullptr_t>(value)) return parsed.is_null();
    if (const auto* b = std::get_if<bool>(&value)) return parsed.is_boolean() && parsed.get<bool>() == *b;
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return parsed.is_number_integer() && !parsed.is_number_unsigned() && parsed.get<std::int64_t>() == *i;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&value)) {
        return parsed.is_number_unsigned() && parsed.get<std::uint64_t>() == *u;
    }
    if (const auto* f = std::get_if<tovi::json_fraction>(&value)) {
        return parsed.is_number_float() && parsed.get<double>() == f->nearest;
    }
    const auto& s = std::get<std::string>(value);
    return parsed.is_string() && parsed.get_ref<const std::string&>() == s;
}

// Reads every member (keys starting with "s" are skipped) and keeps what it was handed.
class keeping_record final : public tovi::strict_record {
public:
    std::vector<std::string> keys;
    std::vector<tovi::strict_value> values;
    bool skipped = false;

    tovi::result<> top(const tovi::strict_value& value) override {
        values.push_back(value);
        return {};
    }
    tovi::result<tovi::strict_member> key(std::string_view name) override {
        keys.emplace_back(name);
        if (name.starts_with("s")) {
            skipped = true;
            return tovi::strict_member::skip;
        }
        return tovi::strict_member::read;
    }
    tovi::result<> value(tovi::strict_value value) override {
        // A fraction's text lives only during the call: it must read as the same number now.
        if (auto* f = std::get_if<tovi::json_fraction>(&value)) {
            if (std::strtod(std::string(f->text).c_str(), nullptr) != f->nearest) std::abort();
            f->text = {};
        }
        values.push_back(std::move(value));
        return {};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    keeping_record record;
    const auto read = tovi::read_strict_json(text, record);
    const bool nul = text.find('\0') != std::string_view::npos;
    const bool json_text = !nul && tovi::json::accept(text.begin(), text.end());

    if (!read) {
        const auto fault = read.error().fault;
        // A key read twice is found where it stands, even in a text that goes wrong later.
        const bool explained = (fault == tovi::strict_json_fault::nul_byte && nul) ||
                               (fault == tovi::strict_json_fault::malformed && !json_text) ||
                               (fault == tovi::strict_json_fault::duplicate_key &&
                                std::ranges::count(record.keys, read.error().text) == 2);
        if (!explained) std::abort();
        return 0;
    }
    if (!json_text) std::abort();

    const auto parsed = tovi::json::parse(text.begin(), text.end());
    if (record.values.empty() || !same(record.values.front(), parsed)) std::abort();
    if (parsed.is_array()) {
        if (record.values.size() != parsed.size() + 1) std::abort();
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            if (!same(record.values[i + 1], parsed[i])) std::abort();
        }
    } else if (parsed.is_object() && !record.skipped) {
        // Nothing repeated, since it was read: the keys are the document's, in its order.
        if (record.keys.size() != parsed.size() || record.values.size() != parsed.size() + 1) std::abort();
        std::size_t i = 0;
        for (const auto& [key, member] : parsed.items()) {
            if (record.keys[i] != key || !same(record.values[i + 1], member)) std::abort();
            ++i;
        }
    }
    return 0;
}
