/*
 * Maps a request path to a table entry. It tries the exact key, then the key plus ".html", then
 * its "index.html", then the root "index.html", and returns the first hit with its body and media
 * type.
 */
#include "content/resolve_asset.h"

#include <array>
#include <optional>

#include "content/mime.h"
#include "support/log.h"
#include "support/percent.h"

namespace tw::content {
namespace {

// Drops one trailing slash, percent-decodes, maps an empty result to "index.html", then drops one
// leading slash: "/docs/" becomes "docs".
std::string clean_path(std::string_view path)
{
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string cleaned = percent_decode_utf8_lossy(path);
    if (cleaned.empty())
        return "index.html";
    if (cleaned.front() == '/')
        cleaned.erase(0, 1);
    return cleaned;
}

std::string key_of(std::string_view path)
{
    return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

} // namespace

Result<ServedAsset> resolve_asset(const AssetTable& table, std::string_view path)
{
    const std::string cleaned = clean_path(path);
    const std::string key = key_of(cleaned);

    struct Attempt {
        std::string key;
        std::string fallback_to; // named in the debug record written before trying it
    };
    // For "/docs/" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
    const std::array<Attempt, 4> attempts {{
        {key, {}},
        {key + ".html", cleaned + ".html"},
        {key + "/index.html", cleaned + "/index.html"},
        {"/index.html", "index.html"},
    }};

    const Attempt* winner = nullptr;
    std::optional<Bytes> bytes;
    for (const auto& attempt : attempts) {
        // The message is built only when logging is enabled, and it is written before each
        // fallback lookup whether or not that lookup succeeds.
        if (!attempt.fallback_to.empty() && log::enabled())
            log::debug("Asset `" + cleaned + "` not found; fallback to " + attempt.fallback_to);
        bytes = table.get(attempt.key);
        if (bytes) {
            winner = &attempt;
            break;
        }
    }
    if (!winner) {
        Error failure = make_error("asset not found: " + cleaned);
        log::error(failure.message);
        return failure;
    }

    ServedAsset asset;
    // Pages are text: a damaged byte must not stop the page from being shown.
    asset.body = winner->key.ends_with(".html") ? utf8_lossy(*bytes) : std::move(*bytes);
    // Typed by the requested path, not the winning key. "docs" that falls back to "/docs.html" has
    // no extension, so it gets text/html unless its signature says otherwise.
    asset.mime_type = choose_mime_type(asset.body, cleaned);
    return asset;
}

} // namespace tw::content
