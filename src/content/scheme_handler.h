#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "content/asset_table.h"
#include "support/http.h"
#include "support/schemes.h"

namespace tw {
class Url;
}

namespace tw::content {

// Answers one request on the content scheme. Only the address is read (method,
// headers and body never change the answer); the response carries the extra
// headers, then "Access-Control-Allow-Origin" with the web view's origin, then
// the asset's "Content-Type". A missing asset, or a header that cannot be sent,
// gives a 500 "text/plain" response with the failure's text.
SchemeResponse handle_content_request(const AssetTable& assets, std::string_view window_origin,
    const Headers& extra_headers, const SchemeRequest& request);

// The origin text a web view's content-scheme handler answers with:
// scheme "://" host, plus ":" port when it is not the scheme's default; "null"
// for an address without a host.
std::string window_origin_of(const Url& start_address);

// What one web view's handler keeps: read-only and shared by its tasks.
struct ContentContext {
    AssetTable assets;
    std::string window_origin;
    Headers extra_headers;
};

// Runs the handler as a task on the shared task pool and calls `responder`
// exactly once, from that task.
void serve_content_request(
    std::shared_ptr<const ContentContext> context, SchemeRequest request, SchemeResponder responder);

} // namespace tw::content
