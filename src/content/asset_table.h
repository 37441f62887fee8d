#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "support/http.h"

namespace tw::content {

struct AssetEntry {
    std::string_view key; // begins with "/"
    std::string_view brotli; // the file as one Brotli stream
};

// Path key -> Brotli-compressed file. The table only refers to its entries'
// bytes; whoever builds it keeps them alive (the built-in one is program data).
class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::vector<AssetEntry> entries);

    // The decoded bytes of the entry with exactly this key. Decoded afresh on
    // every call, since the files are small and rarely asked for; a stream that
    // does not decode is treated like a missing key.
    std::optional<Bytes> get(std::string_view key) const;

    std::span<const AssetEntry> entries() const { return m_entries; }

private:
    std::vector<AssetEntry> m_entries; // sorted by key
};

// The table compiled into the program from dist/.
const AssetTable& built_in_asset_table();

// One complete Brotli stream decoded, or nothing when it is damaged, truncated
// or followed by stray bytes.
std::optional<Bytes> brotli_decode(std::string_view stream);

} // namespace tw::content
