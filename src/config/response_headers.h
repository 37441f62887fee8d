#pragma once

#include "config/settings.h"
#include "support/http.h"

namespace tw::config {

inline constexpr std::string_view kContentSecurityPolicyHeader = "Content-Security-Policy";

// The extra headers of every response of the application's own content: the
// configured response headers in their order, then the content security
// policy when one is configured. The built-in settings configure neither, so
// there are none. Names and values are passed on as configured; the content
// handler refuses to send one that cannot be a header.
Headers content_response_headers(const SecuritySettings& security);

// A policy text as it is; a map as "name source source; name source", the
// directives in name order, a directive without sources as its name alone.
std::string content_security_policy_text(const ContentSecurityPolicy& policy);

} // namespace tw::config
