#pragma once

#include <string>
#include <string_view>

#include "content/asset_table.h"
#include "support/http.h"
#include "support/result.h"

namespace tw::content {

struct ServedAsset {
    Bytes body;
    std::string mime_type;
};

// Answers a request path (query and fragment already removed) from the table.
// Unknown paths fall back to the opening page, so a single-page application
// can own its routes; the failure "asset not found: <cleaned path>" comes only
// when even "/index.html" is missing.
Result<ServedAsset> resolve_asset(const AssetTable& table, std::string_view path);

} // namespace tw::content
