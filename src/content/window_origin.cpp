/*
 * Builds the origin text for a start address from its scheme, host name and any non-default port.
 */
#include "content/scheme_handler.h"

#include "support/url.h"

namespace tw::content {

std::string window_origin_of(const Url& start_address)
{
    // An empty host (file:///...) names no host either.
    if (!start_address.has_host() || start_address.host_kind() == HostKind::Empty)
        return "null";
    std::string origin = std::string(start_address.scheme()) + "://" + start_address.hostname();
    const auto port = start_address.port_number();
    // An address with port 8080 ends in ":8080"; a port equal to the scheme's default is left out.
    if (port && port != default_port_for_scheme(start_address.scheme()))
        origin += ":" + std::to_string(*port);
    return origin;
}

} // namespace tw::content
