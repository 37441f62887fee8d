// Channel ids as pages send them. Input: the JSON text of a command's channel
// argument, then optionally a NUL and the value of the Shell-Channel-Id header
// of a channel fetch. A first part that is not JSON is taken as a string.
// Checked: an id is accepted only from "__CHANNEL__:" followed by nothing but
// decimal digits whose value fits 32 bits, and it is that value; errors are
// the three texts pages see; a fetch returns the queued message only for the
// header naming its data id, once, and otherwise one of the two failures.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/channels.h"
#include "fuzz_support.h"

namespace {

using nlohmann::json;

// The value of a run of decimal digits, or nullopt when it is not one or does
// not fit 32 bits.
std::optional<uint32_t> decimal_u32(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool is_failure(const tw::bridge::BridgeResponse& response, std::string_view text)
{
    const auto* failure = std::get_if<tw::bridge::Failure>(&response);
    return failure && failure->value.is_string() && failure->value.get<std::string>() == text;
}

void check_argument(const json& value)
{
    auto id = tw::bridge::parse_channel_id(value);
    if (!value.is_string()) {
        TW_FUZZ_CHECK(!id);
        TW_FUZZ_CHECK(id.error().message.starts_with("invalid channel value `"));
        return;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (!text.starts_with(tw::bridge::kChannelPrefix)) {
        TW_FUZZ_CHECK(!id && id.error().message == "invalid channel string");
        return;
    }
    auto expected = decimal_u32(std::string_view(text).substr(tw::bridge::kChannelPrefix.size()));
    if (!expected) {
        TW_FUZZ_CHECK(!id && id.error().message == "invalid channel ID");
        return;
    }
    TW_FUZZ_CHECK(id.ok() && *id == *expected);
}

void check_fetch(std::string_view header)
{
    tw::bridge::ChannelDataQueue queue;
    // Data ids count from 0; queue a few so that small headers can name one.
    uint32_t last = 0;
    for (int i = 0; i < 3; ++i)
        last = queue.push({tw::bridge::BodyKind::RawBytes, "message " + std::to_string(i)});

    tw::Headers headers;
    headers.add(std::string(tw::bridge::kChannelIdHeader), std::string(header));
    auto first = tw::bridge::fetch_channel_data(queue, headers);
    auto data_id = decimal_u32(header);
    if (!data_id) {
        TW_FUZZ_CHECK(is_failure(first, "missing channel id header"));
        return;
    }
    if (*data_id > last) {
        TW_FUZZ_CHECK(is_failure(first, "data not found"));
        return;
    }
    const auto* raw = std::get_if<tw::bridge::RawSuccess>(&first);
    TW_FUZZ_CHECK(raw && raw->bytes == "message " + std::to_string(*data_id));
    // Taken once: the same header now finds nothing.
    TW_FUZZ_CHECK(is_failure(tw::bridge::fetch_channel_data(queue, headers), "data not found"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parts = tw::fuzz::split_at_nul(tw::fuzz::as_text(data, size));
    json value = json::parse(parts.first, nullptr, false);
    if (value.is_discarded())
        value = std::string(parts.first);
    check_argument(value);
    if (parts.second)
        check_fetch(*parts.second);
    return 0;
}
