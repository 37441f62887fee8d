#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// MIME types as the WHATWG MIME Sniffing Standard parses and serialises them.
// Input is a header value's bytes, each byte one code point (U+0000 to U+00FF),
// as the standard reads header values.
namespace tw {

struct MediaType {
    std::string type; // lowercase
    std::string subtype; // lowercase
    // Names lowercase, values as given (unquoted), in input order, each name once.
    std::vector<std::pair<std::string, std::string>> parameters;

    std::string essence() const; // "type/subtype"
    std::string serialize() const;
};

std::optional<MediaType> parse_media_type(std::string_view input);

} // namespace tw
