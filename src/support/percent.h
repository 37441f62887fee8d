#pragma once

#include <string>
#include <string_view>

#include "support/http.h"

// Percent-decoding and lossy UTF-8 repair, as URLs and form bodies need them.
namespace tw {

// "%" followed by two hex digits becomes that byte; any other "%" is kept as it
// is, and "+" stays "+" (this is not form decoding).
Bytes percent_decode(std::string_view input);

// Every invalid UTF-8 sequence becomes U+FFFD, one for each maximal subpart
// (the replacement practice of the Unicode Standard and the WHATWG Encoding
// Standard); valid text passes unchanged.
std::string utf8_lossy(std::string_view bytes);

std::string percent_decode_utf8_lossy(std::string_view input);

} // namespace tw
