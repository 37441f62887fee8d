/*
 * Reads a command's named arguments out of the request's JSON object body. Every failure becomes
 * the "invalid args" error. find_argument locates a key and required_argument turns an absent key
 * into an error. Each typed reader then checks the JSON type. The event-name, addressee and
 * channel readers instead pass the value to the parser in the events or channels code and rewrap
 * that parser's message with the argument and command names.
 */
#include "bridge/command_args.h"

#include <limits>

#include "bridge/channels.h"

namespace tw::bridge {
namespace {

using nlohmann::json;

// Three outcomes: an error when the body is not a JSON object, a null pointer when the key is
// absent, or a pointer into the call's own body. That pointer is valid only while the call's body
// is.
Result<const json*> find_argument(const CommandCall& call, std::string_view name)
{
    const auto* body = std::get_if<Json>(&call.request.body);
    if (!body || !body->is_object())
        return invalid_argument(call, name, "expected an object of named arguments");
    auto value = body->find(name);
    if (value == body->end())
        return static_cast<const json*>(nullptr);
    return &*value;
}

// Only an absent key counts as missing. A key whose value is JSON null is passed on, and the typed
// readers then reject it by type.
Result<const json*> required_argument(const CommandCall& call, std::string_view name)
{
    auto value = find_argument(call, name);
    if (value && !*value)
        return invalid_argument(call, name, "missing required key " + std::string(name));
    return value;
}

std::string invalid_type(const json& value, std::string_view expected)
{
    return "invalid type " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

} // namespace

Error invalid_argument(const CommandCall& call, std::string_view argument, std::string_view reason)
{
    return make_error("invalid args `" + std::string(argument) + "` for command `" + call.command
        + "`: " + std::string(reason));
}

Result<double> number_argument(const CommandCall& call, std::string_view name)
{
    auto value = required_argument(call, name);
    if (!value)
        return value.error();
    if (!(*value)->is_number())
        return invalid_argument(call, name, invalid_type(**value, "a number"));
    return (*value)->get<double>();
}

// Accepts only JSON numbers stored as unsigned integers up to 4294967295. So -1 and 3.5 fail with
// the "invalid value" reason, and so does 4294967296.
Result<uint32_t> u32_argument(const CommandCall& call, std::string_view name)
{
    auto value = required_argument(call, name);
    if (!value)
        return value.error();
    const json& number = **value;
    constexpr std::string_view kExpected = "an unsigned 32-bit integer";
    if (!number.is_number())
        return invalid_argument(call, name, invalid_type(number, kExpected));
    if (!number.is_number_unsigned() || number.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return invalid_argument(
            call, name, "invalid value " + number.dump() + ", expected " + std::string(kExpected));
    return static_cast<uint32_t>(number.get<uint64_t>());
}

// An absent key and an explicit JSON null both come back as null, so callers cannot tell them
// apart.
Result<json> optional_argument(const CommandCall& call, std::string_view name)
{
    auto value = find_argument(call, name);
    if (!value)
        return value.error();
    return *value ? **value : json(nullptr);
}

Result<std::string> event_name_argument(const CommandCall& call, std::string_view name)
{
    auto value = required_argument(call, name);
    if (!value)
        return value.error();
    if (!(*value)->is_string())
        return invalid_argument(call, name, invalid_type(**value, "a string"));
    auto text = (*value)->get<std::string>();
    // The event-name rule's own message becomes the reason, so the page sees both the argument
    // name and which characters are allowed.
    if (auto valid = validate_event_name(text); !valid)
        return invalid_argument(call, name, valid.error().message);
    return text;
}

Result<EventAddressee> addressee_argument(const CommandCall& call, std::string_view name)
{
    auto value = required_argument(call, name);
    if (!value)
        return value.error();
    auto addressee = addressee_from_json(**value);
    if (!addressee)
        return invalid_argument(call, name, addressee.error().message);
    return addressee;
}

Result<uint32_t> channel_argument(const CommandCall& call, std::string_view name)
{
    auto value = required_argument(call, name);
    if (!value)
        return value.error();
    // The channel parser's message is kept as the reason for a malformed "__CHANNEL__:<id>" value.
    auto id = parse_channel_id(**value);
    if (!id)
        return invalid_argument(call, name, id.error().message);
    return id;
}

} // namespace tw::bridge
