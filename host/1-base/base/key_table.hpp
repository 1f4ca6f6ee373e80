#pragma once

// Compile-time checks of the key tables built from base/shortcut_keys.inc: two entries that give
// one system's key twice would claim a key the user did not choose for one they did.

#include <cstddef>

namespace tovi {

// Whether no two entries share what `value_of` gives for them, leaving out the entries for which
// `is_none` holds (a column's "this system has no such key").
template <class Table, class Value, class None>
constexpr bool each_value_once(const Table& table, Value value_of, None is_none) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (is_none(value_of(table[i]))) {
            continue;
        }
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (value_of(table[i]) == value_of(table[j])) {
                return false;
            }
        }
    }
    return true;
}

template <class Table, class Value> constexpr bool each_value_once(const Table& table, Value value_of) {
    return each_value_once(table, value_of, [](const auto&) { return false; });
}

} // namespace tovi
