#include "content/scheme_handler.h"

#include <utility>

#include "content/resolve_asset.h"
#include "support/task_pool.h"

namespace tw::content {
namespace {

constexpr std::string_view k_allow_origin = "Access-Control-Allow-Origin";
constexpr std::string_view k_content_type = "Content-Type";

bool is_token_char(unsigned char c)
{
    constexpr std::string_view k_separators = "\"(),/:;<=>?@[\\]{}";
    return c > 0x20 && c < 0x7F && k_separators.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_header_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!is_token_char(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Visible characters, spaces and tabs (and bytes above 0x7F); no line breaks or
// other controls, so a value can never split or end the header block.
bool is_header_value(std::string_view value)
{
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

std::string_view path_of(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    if (!url.starts_with(kContentOrigin))
        return {}; // another host on the scheme: the opening page
    return url.substr(kContentOrigin.size());
}

SchemeResponse failure_response(std::string_view window_origin, const Error& failure)
{
    SchemeResponse response;
    response.status = 500;
    response.headers.add(std::string(k_content_type), "text/plain");
    // An origin that cannot be sent as a header value is left out rather than
    // written into the header block.
    if (is_header_value(window_origin))
        response.headers.add(std::string(k_allow_origin), std::string(window_origin));
    response.body = failure.message;
    return response;
}

} // namespace

SchemeResponse handle_content_request(const AssetTable& assets, std::string_view window_origin,
    const Headers& extra_headers, const SchemeRequest& request)
{
    SchemeResponse response;
    for (const auto& header : extra_headers) {
        if (!is_header_name(header.name) || !is_header_value(header.value))
            return failure_response(window_origin, make_error("invalid response header: " + header.name));
        // The handler's own headers take the place of extra ones of the same name.
        if (ascii_iequals(header.name, k_allow_origin) || ascii_iequals(header.name, k_content_type))
            continue;
        response.headers.add(header.name, header.value);
    }
    if (!is_header_value(window_origin))
        return failure_response(
            window_origin, make_error("invalid response header: " + std::string(k_allow_origin)));
    response.headers.add(std::string(k_allow_origin), std::string(window_origin));

    auto asset = resolve_asset(assets, path_of(request.url));
    if (!asset)
        return failure_response(window_origin, asset.error());
    response.headers.add(std::string(k_content_type), std::move(asset->mime_type));
    response.body = std::move(asset->body);
    response.status = 200;
    return response;
}

void serve_content_request(
    std::shared_ptr<const ContentContext> context, SchemeRequest request, SchemeResponder responder)
{
    TaskPool::shared().spawn(
        [context = std::move(context), request = std::move(request), responder = std::move(responder)] {
            responder(handle_content_request(
                context->assets, context->window_origin, context->extra_headers, request));
        });
}

} // namespace tw::content
