#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The bounds on what either transport hands to the JSON reader, checked in
// one pass that allocates nothing and stops at the first excess.
namespace tw::bridge {

// What the bridge itself sends is a command name, two ids, the key, the
// page's headers and the arguments; the commands of this shell take a few
// hundred bytes nested three deep at most (the message envelope adds one).
inline constexpr size_t kMaxRequestBytes = 1024 * 1024;
inline constexpr size_t kMaxJsonDepth = 128;
// Values in one text: bounds the reader's work and memory for shapes whose
// every byte or two is a value of its own ("[[],[],...").
inline constexpr size_t kMaxJsonValues = 64 * 1024;

enum class JsonExcess { Depth, Values };

// Brackets and commas inside strings do not count; whatever else is wrong
// with the text is left to the reader. Values: one for the text, one more per
// comma and per array or object that is not empty (exact for valid JSON).
std::optional<JsonExcess> check_json_bounds(std::string_view text);

} // namespace tw::bridge
