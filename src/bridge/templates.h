#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

// Filling the placeholders of the page scripts by plain text substitution.
namespace tw::bridge {

struct Substitution {
    std::string_view placeholder;
    std::string text;
};

// For a "__TEMPLATE_" placeholder: a script expression yielding `value`, the
// JSON text single-quoted and handed to JSON.parse. Fails when the value
// cannot be serialised (invalid UTF-8).
Result<Substitution> template_value(std::string_view placeholder, const nlohmann::json& value);

// For a "__RAW_" placeholder: the script text as it is.
Substitution raw_text(std::string_view placeholder, std::string text);

// Replaces every occurrence of each placeholder in one left-to-right pass, so
// inserted text is never searched again.
std::string fill_template(std::string_view text, std::initializer_list<Substitution> substitutions);

// A one-line script file without the line break that ends the file: the
// expression or statement itself, to be passed on or joined as it is.
std::string_view script_line(std::string_view file);

// The script expression JSON.parse('<escaped>'), for JSON text already passed
// through escape_single_quoted.
std::string json_parse_expression(std::string escaped_json);

// `text` with backslashes and single quotes escaped, for a single-quoted script
// string. Line breaks are escaped too: a raw one would end the literal early.
std::string escape_single_quoted(std::string_view text);

// Bytes as a JSON array of their values, e.g. "[1,2,255]".
std::string json_byte_array(std::string_view bytes);

// The serialised value, or the writer's description (invalid UTF-8).
Result<std::string> to_json_text(const nlohmann::json& value);

} // namespace tw::bridge
