#pragma once

#include <cstddef>
#include <string_view>

namespace tw {

// Length of the well-formed UTF-8 sequence at the start of `in` (non-empty),
// or 0 when the bytes there are not one. Ill-formed input stands for one
// U+FFFD per maximal subpart, so `*consumed` tells how many bytes that
// replacement covers (for a well-formed sequence, its length).
std::size_t utf8_sequence_length(std::string_view in, std::size_t* consumed);

} // namespace tw
