#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_group.h"
#include "bridge/events.h"
#include "support/result.h"

// A command's named arguments, read from its JSON object. Every failure
// carries the text pages see: "invalid args `<name>` for command
// `<command>`: <reason>".
namespace tw::bridge {

Error invalid_argument(const CommandCall& call, std::string_view argument, std::string_view reason);

Result<double> number_argument(const CommandCall& call, std::string_view name);
Result<uint32_t> u32_argument(const CommandCall& call, std::string_view name);
// Null when absent.
Result<nlohmann::json> optional_argument(const CommandCall& call, std::string_view name);
// A valid event name.
Result<std::string> event_name_argument(const CommandCall& call, std::string_view name);
Result<EventAddressee> addressee_argument(const CommandCall& call, std::string_view name);
// The page function's id in a "__CHANNEL__:<id>" argument.
Result<uint32_t> channel_argument(const CommandCall& call, std::string_view name);

} // namespace tw::bridge
