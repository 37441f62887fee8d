// Asset resolution: a request path, looked up in the built-in table (where it
// can never fail and always ends at a page) and in a small table of its own
// (where the answer must be the first of the four keys that exists, with the
// fallback records written on the way).
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/asset_table.h"
#include "content/mime.h"
#include "content/resolve_asset.h"
#include "fuzz_support.h"
#include "support/log.h"
#include "support/percent.h"

namespace {

using tw::content::AssetEntry;
using tw::content::AssetTable;

// The buffer gets the encoder's worst-case size plus slack. size goes in as the capacity and comes
// back as the number of bytes written, so the resize keeps only the output.
std::string brotli_encode(std::string_view input)
{
    std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 16, '\0');
    size_t size = out.size();
    bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
        input.size(), reinterpret_cast<const uint8_t*>(input.data()), &size,
        reinterpret_cast<uint8_t*>(out.data()));
    TW_FUZZ_CHECK(ok);
    out.resize(size);
    return out;
}

// Owns the compressed bytes its table refers to.
class OwnTable {
public:
    // Each key and its compressed content go into a deque. A deque's emplace_back leaves earlier
    // elements where they are, so the entries built from them keep pointing at live storage as
    // more files are added.
    explicit OwnTable(std::vector<std::pair<std::string, std::string>> files)
    {
        std::vector<AssetEntry> entries;
        for (auto& [key, content] : files) {
            m_storage.emplace_back(std::move(key), brotli_encode(content));
            entries.push_back({m_storage.back().first, m_storage.back().second});
        }
        m_table = AssetTable(std::move(entries));
    }
    const AssetTable& table() const { return m_table; }

private:
    std::deque<std::pair<std::string, std::string>> m_storage;
    AssetTable m_table;
};

// Without "/index.html", so that unknown paths fail.
const OwnTable& own_table()
{
    // Built once, on first use, and shared by every input.
    static const OwnTable table({
        {"/app.js", "console.log('x')"},
        {"/docs/index.html", "<!DOCTYPE html>docs"},
        {"/guide.html", "<p>guide</p>"},
        {"/broken.html", "<p>\xC3\x28 \xFF</p>"},
        {"/broken.bin", "\xC3\x28 \xFF"},
        {"/logo.svg", "<?xml version=\"1.0\"?><svg/>"},
        {"/a b", "space"},
        {"/\xEF\xBF\xBD", "replacement"},
        {"/%41", "still encoded"},
        {"//x", "double slash"},
    });
    return table;
}

// One static list, shared with the sink set in LLVMFuzzerInitialize. Each check clears it before
// calling resolve_asset, so only that call's records are seen.
std::vector<std::pair<tw::log::Level, std::string>>& records()
{
    static std::vector<std::pair<tw::log::Level, std::string>> collected;
    return collected;
}

// The path as the lookup sees it: one trailing "/" off, decoded, then one
// leading "/" off; nothing left means the opening page.
std::string cleaned_path(std::string_view path)
{
    // Example: "/" loses its slash, decodes to nothing and becomes "index.html"; "/docs/" becomes
    // "docs".
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string cleaned = tw::percent_decode_utf8_lossy(path);
    if (cleaned.empty())
        return "index.html";
    if (cleaned.front() == '/')
        cleaned.erase(0, 1);
    return cleaned;
}

void check_against(const AssetTable& table, std::string_view path)
{
    const std::string cleaned = cleaned_path(path);
    // Example: cleaned "docs" gives the keys "/docs", "/docs.html", "/docs/index.html" and
    // "/index.html", tried in that order.
    const std::string key = cleaned.starts_with('/') ? cleaned : "/" + cleaned;
    const std::array<std::string, 4> keys {key, key + ".html", key + "/index.html", "/index.html"};
    // There is one debug record per miss before the winner. Missing the last key adds no fallback
    // record, only the error record.
    const std::array<std::string, 3> fallback_records {
        "Asset `" + cleaned + "` not found; fallback to " + cleaned + ".html",
        "Asset `" + cleaned + "` not found; fallback to " + cleaned + "/index.html",
        "Asset `" + cleaned + "` not found; fallback to index.html",
    };

    records().clear();
    auto served = tw::content::resolve_asset(table, path);

    size_t winner = 0;
    std::optional<tw::Bytes> bytes;
    // winner ends as the index of the first key the table holds, with bytes set to its content.
    // When no key exists, winner is 4 and bytes stays empty.
    while (winner < keys.size() && !(bytes = table.get(keys[winner])))
        ++winner;
    const auto& logged = records();
    // Example: for "/docs" with only "/docs/index.html" present, winner is 2 and the first two
    // records must be the two debug fallbacks.
    for (size_t i = 0; i < std::min(winner, fallback_records.size()); ++i) {
        TW_FUZZ_CHECK(logged.size() > i);
        TW_FUZZ_CHECK(logged[i].first == tw::log::Level::Debug && logged[i].second == fallback_records[i]);
    }
    if (!bytes) {
        TW_FUZZ_CHECK(!served.ok());
        TW_FUZZ_CHECK(served.error().message == "asset not found: " + cleaned);
        // Three fallbacks followed by the error make four records.
        TW_FUZZ_CHECK(logged.size() == 4);
        TW_FUZZ_CHECK(logged[3].first == tw::log::Level::Error && logged[3].second == served.error().message);
        return;
    }
    TW_FUZZ_CHECK(logged.size() == winner);
    TW_FUZZ_CHECK(served.ok());
    // Only a body found under an .html key is repaired to valid UTF-8; any other body must come
    // back byte for byte. The type is chosen from the cleaned path, not from the key.
    const tw::Bytes expected = keys[winner].ends_with(".html") ? tw::utf8_lossy(*bytes) : *bytes;
    TW_FUZZ_CHECK(served->body == expected);
    TW_FUZZ_CHECK(served->mime_type == tw::content::choose_mime_type(expected, cleaned));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once before any input, so every log record of the run lands in records().
    tw::log::set_sink([](tw::log::Level level, std::string_view text) {
        records().emplace_back(level, std::string(text));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view path = tw::fuzz::as_text(data, size);

    const AssetTable& built_in = tw::content::built_in_asset_table();
    records().clear();
    auto served = tw::content::resolve_asset(built_in, path);
    // The built-in table holds "/index.html", so the fourth key always exists and any path is
    // served that page.
    TW_FUZZ_CHECK(served.ok());
    TW_FUZZ_CHECK(served->body == *built_in.get("/index.html"));
    TW_FUZZ_CHECK(
        served->mime_type == (cleaned_path(path).ends_with(".svg") ? "image/svg+xml" : "text/html"));

    // check_against clears the records itself, so the records from the lookup above do not carry
    // over.
    check_against(built_in, path);
    check_against(own_table().table(), path);
    return 0;
}
