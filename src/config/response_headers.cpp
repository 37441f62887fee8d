/*
 * Turns the security settings into the extra headers of content responses. The configured headers
 * are added first, in order, then the content security policy rendered as text.
 */
#include "config/response_headers.h"

#include <variant>

namespace tw::config {

std::string content_security_policy_text(const ContentSecurityPolicy& policy)
{
    if (const auto* text = std::get_if<std::string>(&policy))
        return *text;
    std::string text;
    // CspDirectives is a std::map, so the directives come out sorted by name; {"img-src": [],
    // "default-src": ["'self'"]} gives "default-src 'self'; img-src".
    for (const auto& [name, sources] : std::get<CspDirectives>(policy)) {
        if (!text.empty())
            text += "; ";
        text += name;
        for (const auto& source : sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

Headers content_response_headers(const SecuritySettings& security)
{
    Headers headers;
    // Each configured pair is added as given, so a name that appears twice is added twice.
    if (security.responseHeaders)
        for (const auto& [name, value] : *security.responseHeaders)
            headers.add(name, value);
    if (security.contentSecurityPolicy)
        headers.add(std::string(kContentSecurityPolicyHeader),
            content_security_policy_text(*security.contentSecurityPolicy));
    return headers;
}

} // namespace tw::config
