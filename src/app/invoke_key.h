#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "support/result.h"

namespace tw::app {

// Fills the buffer from the operating system's random source.
using RandomSource = std::function<Result<void>(std::span<uint8_t>)>;

Result<void> system_random(std::span<uint8_t> buffer);

// The per-run key: 16 random bytes, Z85-encoded into 20 characters.
Result<std::string> make_invoke_key(const RandomSource& random);

} // namespace tw::app
