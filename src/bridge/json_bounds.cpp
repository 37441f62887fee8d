/*
 * Scans JSON text once, tracking whether it is inside a string, how deeply it is nested and how
 * many values it holds. It reports the first bound exceeded and does not validate the text.
 */
#include "bridge/json_bounds.h"

namespace tw::bridge {

std::optional<JsonExcess> check_json_bounds(std::string_view text)
{
    size_t depth = 0;
    // Starts at 1 for the text's own top-level value.
    size_t values = 1;
    bool in_string = false;
    bool escaped = false;
    bool just_opened = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        bool closes = c == ']' || c == '}';
        // A container that was just opened adds a value when its next non-space byte is not a
        // closer. "[]" adds nothing, and "[1,2]" ends at 3: the text, then 1 here and 1 for the
        // comma.
        if (just_opened && !closes && ++values > kMaxJsonValues)
            return JsonExcess::Values;
        just_opened = false;
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return JsonExcess::Depth;
            just_opened = true;
        } else if (closes) {
            // A stray closer does not take the depth below zero.
            if (depth > 0)
                --depth;
        } else if (c == ',') {
            if (++values > kMaxJsonValues)
                return JsonExcess::Values;
        }
    }
    return std::nullopt;
}

} // namespace tw::bridge
