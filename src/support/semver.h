#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

// Semantic Versioning 2.0.0 versions.
namespace tw {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // The canonical text; for any parsed version this is the parsed text byte for byte.
    std::string to_string() const;

    bool operator==(const SemVer&) const = default;
};

// Strict: the whole input must be one version ("v1.0.0", " 1.0.0", "01.0.0" and
// "1.0" are refused), and numbers that do not fit in 64 bits are refused rather than wrapped.
Result<SemVer> parse_semver(std::string_view text);

} // namespace tw
