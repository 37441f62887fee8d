/*
 * Builds page script text from one-line script files. Values become JSON text, escaped into a
 * single-quoted literal and handed to JSON.parse; raw text goes in as it is. fill_template splices
 * either kind into a template in one pass. A serialisation exception becomes an error result,
 * which template_value passes on.
 */
#include "bridge/templates.h"

#include <utility>

#include "bridge/js_sources.h"

namespace tw::bridge {

std::string escape_single_quoted(std::string_view text)
{
    std::string escaped;
    // This reserves room for about one escape per sixteen characters; text that needs more just
    // lets the string grow.
    escaped.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\'':
            escaped += "\\'";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

Result<std::string> to_json_text(const nlohmann::json& value)
{
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& error) {
        return make_error(error.what());
    }
}

Result<Substitution> template_value(std::string_view placeholder, const nlohmann::json& value)
{
    auto json = to_json_text(value);
    if (!json)
        return json.error();
    // The JSON text is escaped before it goes inside the quotes, so a quote or line break in a
    // string value cannot end the literal early.
    return Substitution {placeholder, json_parse_expression(escape_single_quoted(*json))};
}

std::string_view script_line(std::string_view file)
{
    // Only one '\n' is removed, so a file ending in "\r\n" keeps its '\r'.
    if (file.ends_with('\n'))
        file.remove_suffix(1);
    return file;
}

std::string json_parse_expression(std::string escaped_json)
{
    // The escaped JSON fills the one "__RAW_escaped_json__" placeholder of the JSON.parse script
    // line.
    return fill_template(
        script_line(js::json_parse_js), {raw_text("__RAW_escaped_json__", std::move(escaped_json))});
}

Substitution raw_text(std::string_view placeholder, std::string text)
{
    return Substitution {placeholder, std::move(text)};
}

std::string fill_template(std::string_view text, std::initializer_list<Substitution> substitutions)
{
    // Room for each text once: an answer of megabytes is copied into place
    // once, not again when the text after it no longer fits.
    size_t size = text.size();
    for (const auto& substitution : substitutions)
        size += substitution.text.size();
    std::string filled;
    filled.reserve(size);
    size_t position = 0;
    while (position < text.size()) {
        // Every placeholder starts with "__".
        size_t candidate = text.find("__", position);
        if (candidate == std::string_view::npos)
            break;
        // Among the placeholders that start at this position, the longest wins, so a placeholder
        // that is a prefix of another cannot cut the longer one short.
        const Substitution* match = nullptr;
        for (const auto& substitution : substitutions) {
            const auto& placeholder = substitution.placeholder;
            if (placeholder.empty() || !text.substr(candidate).starts_with(placeholder))
                continue;
            if (!match || placeholder.size() > match->placeholder.size())
                match = &substitution;
        }
        if (!match) {
            // No placeholder starts here, so the text up to and including the first underscore is
            // copied and the search resumes one character on. In "a___RAW_x__", a placeholder
            // starting at the second underscore is still found.
            filled.append(text.substr(position, candidate + 1 - position));
            position = candidate + 1;
            continue;
        }
        filled.append(text.substr(position, candidate - position));
        filled.append(match->text);
        position = candidate + match->placeholder.size();
    }
    if (position < text.size())
        filled.append(text.substr(position));
    return filled;
}

std::string json_byte_array(std::string_view bytes)
{
    std::string array = "[";
    // Each byte needs at most three digits and a comma, plus room for the two brackets; bytes 1
    // and 255 become "[1,255]".
    array.reserve(bytes.size() * 4 + 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            array += ',';
        array += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    array += ']';
    return array;
}

} // namespace tw::bridge
