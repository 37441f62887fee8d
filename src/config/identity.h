#pragma once

#include <optional>
#include <string>

#include "support/result.h"
#include "support/semver.h"

namespace tw::config {

struct AppIdentity {
    std::string productName;
    SemVer version;
    std::string identifier;
    std::string authors;
    std::string description;
    std::string packageName;
    // The product name and version as they were configured.
    std::optional<std::string> configuredProductName;
    std::optional<std::string> configuredVersion;
};

// Parses the configured version text; fails when it is not a semantic version.
Result<AppIdentity> make_app_identity();

} // namespace tw::config
