#include "base/strict_json.hpp"

#include <optional>
#include <set>
#include <utility>

namespace tovi {

namespace {

// The library's parser keeps its own stack, so nesting costs no recursion here: what lies below
// the top level's members is only counted, never built.
class strict_reader final : public nlohmann::json_sax<json> {
public:
    explicit strict_reader(strict_record& record) : m_record(record) {}

    [[nodiscard]] bool failed() const { return m_error.has_value(); }
    [[nodiscard]] strict_json_error take_error() {
        return m_error ? std::move(*m_error) : strict_json_error{strict_json_fault::malformed, {}};
    }

    bool null() override { return item(nullptr); }
    bool boolean(bool value) override { return item(value); }
    bool number_integer(number_integer_t value) override { return item(std::int64_t{value}); }
    bool number_unsigned(number_unsigned_t value) override { return item(std::uint64_t{value}); }
    bool number_float(number_float_t value, const string_t& literal) override {
        return item(json_fraction{value, literal});
    }
    bool string(string_t& value) override { return item(std::move(value)); }
    // Only the binary formats produce these; text never does.
    bool binary(binary_t& /*value*/) override { return fault(strict_json_fault::malformed, {}); }

    bool start_object(std::size_t /*elements*/) override { return item(json_container::object); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*elements*/) override { return item(json_container::array); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (m_depth != 1) {
            return true;
        }
        auto decided = m_record.key(name);
        if (!decided) {
            return fault(strict_json_fault::refused, std::move(decided.error()));
        }
        m_skip_value = *decided == strict_member::skip;
        if (!m_skip_value && !m_read_keys.insert(name).second) {
            return fault(strict_json_fault::duplicate_key, std::move(name));
        }
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& /*ex*/) override {
        return fault(strict_json_fault::malformed, {});
    }

private:
    bool item(strict_value value) {
        const bool opens = std::holds_alternative<json_container>(value);
        // Only a key of the top-level object skips; an element of a top-level array never does.
        if (m_depth == 0) {
            if (!decide(m_record.top(value))) {
                return false;
            }
        } else if (m_depth == 1 && !m_skip_value) {
            if (!decide(m_record.value(std::move(value)))) {
                return false;
            }
        }
        if (opens) {
            ++m_depth;
        }
        return true;
    }

    bool close() {
        --m_depth;
        return true;
    }

    bool decide(result<> decided) {
        return decided ? true : fault(strict_json_fault::refused, std::move(decided.error()));
    }

    bool fault(strict_json_fault why, std::string text) {
        if (!m_error) {
            m_error = strict_json_error{why, std::move(text)};
        }
        return false;
    }

    strict_record& m_record;
    int m_depth = 0;
    bool m_skip_value = false;
    std::set<std::string, std::less<>> m_read_keys;
    std::optional<strict_json_error> m_error;
};

} // namespace

std::expected<void, strict_json_error> read_strict_json(std::string_view text, strict_record& record) {
    if (text.find('\0') != std::string_view::npos) {
        return std::unexpected(strict_json_error{strict_json_fault::nul_byte, {}});
    }
    strict_reader reader(record);
    // strict: only white space may follow the value; no comments.
    const bool parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
    if (!parsed || reader.failed()) {
        return std::unexpected(reader.take_error());
    }
    if (auto finished = record.finish(); !finished) {
        return std::unexpected(strict_json_error{strict_json_fault::refused, std::move(finished.error())});
    }
    return {};
}

} // namespace tovi
