#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

// Z85 (ZeroMQ RFC 32): four bytes to five printable characters.
namespace tw {

// Refuses input whose length is not a multiple of 4, as the format has no padding.
Result<std::string> z85_encode(std::span<const uint8_t> bytes);

// Refuses text whose length is not a multiple of 5, characters outside the
// alphabet, and groups whose value does not fit in four bytes.
Result<std::vector<uint8_t>> z85_decode(std::string_view text);

} // namespace tw
