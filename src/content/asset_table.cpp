/*
 * Looks up built-in content by key and returns it decompressed. The embedded entries are copied
 * once into a table, sorted by key and searched by binary search. Each hit is Brotli-decoded again
 * on every call, so no decoded bytes are kept.
 */
#include "content/asset_table.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

#include "embed/content_data.h"

namespace tw::content {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

bool key_less(const AssetEntry& a, const AssetEntry& b)
{
    return a.key < b.key;
}

} // namespace

std::optional<Bytes> brotli_decode(std::string_view stream)
{
    // DecoderDeleter frees the decoder on every return path.
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return std::nullopt;

    // Start at the stored size and double: compressed text is a few times smaller
    // than its output, so this takes only a few rounds.
    Bytes out(std::max<size_t>(stream.size(), 16), '\0');
    size_t available_in = stream.size();
    const auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
    size_t written = 0;
    for (;;) {
        size_t available_out = out.size() - written;
        auto* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder advances next_out and shrinks available_out, so the total written across all
        // rounds is recomputed from the space left.
        written = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes left after the end of the Brotli stream make the whole entry invalid instead
            // of being ignored.
            if (available_in != 0)
                return std::nullopt;
            out.resize(written);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // Resizing keeps the bytes already written, and the next round takes a fresh pointer
            // at `written` because the buffer may have moved.
            out.resize(out.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: // truncated
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

AssetTable::AssetTable(std::vector<AssetEntry> entries)
    : m_entries(std::move(entries))
{
    // The sort is needed for lower_bound in get. std::sort is not stable, so with duplicate keys
    // it is not fixed which entry comes first.
    std::sort(m_entries.begin(), m_entries.end(), key_less);
}

std::optional<Bytes> AssetTable::get(std::string_view key) const
{
    // The probe entry carries only the key, since key_less compares keys alone.
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), AssetEntry {key, {}}, key_less);
    if (it == m_entries.end() || it->key != key)
        return std::nullopt;
    // A corrupt or truncated stream also gives nullopt, the same result as a missing key.
    return brotli_decode(it->brotli);
}

const AssetTable& built_in_asset_table()
{
    // The table is built on the first call only; C++ makes this static initialisation thread-safe.
    static const AssetTable table = [] {
        std::vector<AssetEntry> entries;
        for (const auto& entry : content_data::assets)
            entries.push_back({entry.key, entry.brotli});
        return AssetTable(std::move(entries));
    }();
    return table;
}

} // namespace tw::content
