#include "base/commands.hpp"

namespace tovi {

std::string unknown_command_error(std::string_view name) {
    return "unknown command \"" + std::string(name) + "\"";
}

std::string argument_error(std::string_view name, std::string_view why) {
    return "invalid argument \"" + std::string(name) + "\": " + std::string(why);
}

namespace {
std::string_view type_name(json::value_t type) {
    switch (type) {
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "an array";
    case json::value_t::string:
        return "a string";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return "a number";
    case json::value_t::null:
        return "null";
    default:
        return "a value";
    }
}
} // namespace

result<const json*> require_argument(const json& args, std::string_view name, json::value_t type) {
    const auto it = args.find(name);
    if (it == args.end()) {
        return std::unexpected(argument_error(name, "missing"));
    }
    const bool numeric = type == json::value_t::number_float || type == json::value_t::number_integer ||
                         type == json::value_t::number_unsigned;
    if (numeric ? !it->is_number() : it->type() != type) {
        return std::unexpected(argument_error(name, "expected " + std::string(type_name(type))));
    }
    return &*it;
}

void add_command(command_table& table, std::string name, command_thread thread, command_handler run) {
    table.try_emplace(std::move(name), command{thread, std::move(run)});
}

} // namespace tovi
