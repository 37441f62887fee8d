/*
 * Builds the application identity from generated build constants. The version text is parsed
 * first, so an invalid one fails with a message that quotes the text and adds the parser's
 * description.
 */
#include "config/identity.h"

#include "config/identity.generated.h"

namespace tw::config {

Result<AppIdentity> make_app_identity()
{
    auto version = parse_semver(TIDEWELL_VERSION_TEXT);
    if (!version)
        return make_error("invalid version \"" TIDEWELL_VERSION_TEXT "\": " + version.error().message);
    AppIdentity identity;
    identity.productName = TIDEWELL_PRODUCT_NAME;
    identity.version = std::move(version.value());
    identity.identifier = TIDEWELL_IDENTIFIER;
    identity.authors = TIDEWELL_AUTHORS;
    identity.description = TIDEWELL_DESCRIPTION;
    identity.packageName = TIDEWELL_PACKAGE_NAME;
    // The configured fields keep the raw texts, so the version as written is kept next to the
    // parsed one.
    identity.configuredProductName = TIDEWELL_PRODUCT_NAME;
    identity.configuredVersion = TIDEWELL_VERSION_TEXT;
    return identity;
}

} // namespace tw::config
