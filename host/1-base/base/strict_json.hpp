#pragma once

// One reader for the records the host takes from files and pages. A parsed document would keep
// the last of two equal keys and forget how a number was written, and both decide validity here;
// so the text is read as it streams, and each record's rules see every key and value in order:
// the first fault in the text is the one reported.

#include "base/result.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace tovi {

// A number written with a fraction or an exponent, or an integer too long for 64 bits.
struct json_fraction {
    double nearest = 0.0;
    std::string_view text; // as written; valid only during the call that hands it over

    bool operator==(const json_fraction&) const = default;
};

// An object or array met as a value; what it holds is not handed over.
enum class json_container : std::uint8_t { object, array };

// A value as written: an integer with a minus sign (`std::int64_t`, "-0" among them), one without
// (`std::uint64_t`) and a fraction are three different things.
using strict_value =
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, json_fraction, std::string, json_container>;

// What becomes of a member of the top-level object, decided by its key.
enum class strict_member : std::uint8_t {
    read, // its value goes to `value`; the key may appear once only
    skip, // its value is passed over whatever it holds, and the key may repeat
};

// A record's own rules. A refusal carries the record's text and ends the reading.
class strict_record {
public:
    strict_record() = default;
    strict_record(const strict_record&) = delete;
    strict_record& operator=(const strict_record&) = delete;
    virtual ~strict_record() = default;

    // The top-level value; an object or array accepted here is read member by member.
    virtual result<> top(const strict_value& value) = 0;
    // A key of the top-level object.
    virtual result<strict_member> key(std::string_view name) = 0;
    // The value of a member read, or an element of the top-level array; a container accepted
    // here is passed over.
    virtual result<> value(strict_value value) = 0;
    // The whole text has been read.
    virtual result<> finish() { return {}; }
};

enum class strict_json_fault : std::uint8_t {
    malformed,     // not one JSON value with only white space around it (comments are not JSON)
    nul_byte,      // anywhere in the text; the JSON library would take it for the end
    duplicate_key, // a key read twice
    refused,       // by the record's rules
};

struct strict_json_error {
    strict_json_fault fault = strict_json_fault::malformed;
    std::string text; // the record's refusal, or the repeated key
};

// Reads `text` into `record`. A UTF-8 byte-order mark at the start is skipped, as the JSON
// library does; a format that has none refuses it before.
[[nodiscard]] std::expected<void, strict_json_error> read_strict_json(std::string_view text, strict_record& record);

} // namespace tovi
