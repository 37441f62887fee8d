/*
 * Sends a page's channel messages by evaluating scripts in its web view. A small body goes inline
 * in the message script. A larger one is parked in a ChannelDataQueue under a fresh id, and the
 * script tells the page to fetch it. fetch_channel_data then takes the body out of the queue once.
 * A Channel keeps its callback, label, host, queue, next message index and closed flag in one
 * shared State behind a mutex. Messages are numbered from 0 in delivery order, and close sends an
 * end script carrying the count of messages delivered.
 */
#include "bridge/channels.h"

#include <charconv>
#include <utility>

#include "bridge/js_sources.h"
#include "bridge/templates.h"
#include "policy/access_check.h"

namespace tw::bridge {
namespace {

using nlohmann::json;

// The whole text must be decimal digits. For example, "12" gives 12, while "", "12a", "-1", "+1"
// and anything above 4294967295 give nullopt.
std::optional<uint32_t> parse_u32(std::string_view text)
{
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [parsed_to, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || parsed_to != end)
        return std::nullopt;
    return value;
}

// Raw bytes become an ArrayBuffer, as the fetch command would deliver them.
std::string message_expression(const ChannelData& data)
{
    if (data.kind == BodyKind::RawBytes)
        return fill_template(
            script_line(js::array_buffer_js), {raw_text("__RAW_bytes__", json_byte_array(data.body))});
    return data.body;
}

bool goes_inline(const ChannelData& data)
{
    // A body goes inline only when it is strictly shorter than the limit for its kind. A body
    // exactly at the limit goes through the queue.
    return data.body.size() < (data.kind == BodyKind::JsonText ? kInlineJsonLimit : kInlineRawLimit);
}

} // namespace

Result<uint32_t> parse_channel_id(const json& value)
{
    if (!value.is_string())
        return make_error("invalid channel value `"
            + value.dump(-1, ' ', false, json::error_handler_t::replace) + "`, expected a string in the `"
            + std::string(kChannelPrefix) + "ID` format");
    const auto& text = value.get_ref<const std::string&>();
    if (!std::string_view(text).starts_with(kChannelPrefix))
        return make_error("invalid channel string");
    // Only the text after the prefix is parsed, so the prefix followed by "7" yields 7.
    auto id = parse_u32(std::string_view(text).substr(kChannelPrefix.size()));
    if (!id)
        return make_error("invalid channel ID");
    return *id;
}

uint32_t ChannelDataQueue::push(ChannelData data)
{
    // The id is taken atomically before the lock. After 2^32 pushes the counter wraps, and
    // insert_or_assign then replaces any entry still stored under that id.
    uint32_t id = m_next_id.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(id, std::move(data));
    return id;
}

std::optional<ChannelData> ChannelDataQueue::take(uint32_t data_id)
{
    std::lock_guard lock(m_mutex);
    auto entry = m_entries.find(data_id);
    if (entry == m_entries.end())
        return std::nullopt;
    ChannelData data = std::move(entry->second);
    // The entry is erased, so each id can be fetched once. A second fetch of the same id gets
    // "data not found".
    m_entries.erase(entry);
    return data;
}

BridgeResponse fetch_channel_data(ChannelDataQueue& queue, const Headers& headers)
{
    const std::string* header = headers.find(kChannelIdHeader);
    // A missing header and a non-numeric header give the same failure.
    auto data_id = header ? parse_u32(*header) : std::nullopt;
    if (!data_id)
        return failure("missing channel id header");
    auto data = queue.take(*data_id);
    if (!data)
        return failure("data not found");
    // The stored kind decides whether the body is answered as raw bytes or as JSON text.
    if (data->kind == BodyKind::RawBytes)
        return RawSuccess {std::move(data->body)};
    return JsonSuccess {std::move(data->body)};
}

Channel::Channel(uint32_t callback, std::string webview_label, std::shared_ptr<BridgeHost> host,
    std::shared_ptr<ChannelDataQueue> queue)
    : m_state(std::make_shared<State>())
{
    m_state->callback = callback;
    m_state->webview_label = std::move(webview_label);
    m_state->host = std::move(host);
    m_state->queue = std::move(queue);
}

uint32_t Channel::id() const
{
    return m_state->callback;
}

void Channel::send_json(std::string json_text)
{
    deliver(ChannelData {BodyKind::JsonText, std::move(json_text)});
}

Result<void> Channel::send(const json& value)
{
    auto text = to_json_text(value);
    // When serialisation fails the error is returned, nothing is sent and no index is used.
    if (!text)
        return text.error();
    send_json(std::move(*text));
    return {};
}

void Channel::send_raw(Bytes bytes)
{
    deliver(ChannelData {BodyKind::RawBytes, std::move(bytes)});
}

void Channel::close()
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    // A second close does nothing, so the end script is sent at most once.
    if (state.closed)
        return;
    state.closed = true;
    // next_index is the first unused index, which equals the number of messages delivered so far.
    state.host->evaluate_script(state.webview_label, channel_end_script(state.callback, state.next_index));
}

void Channel::deliver(ChannelData data)
{
    State& state = *m_state;
    // Held while the script is handed over, so scripts leave in index order.
    std::lock_guard lock(state.mutex);
    // Indexes are taken under the lock. For example, two sends use 0 and 1, and a later close
    // reports 2.
    uint32_t index = state.next_index++;
    std::string script;
    if (goes_inline(data)) {
        script = channel_message_script(state.callback, index, data);
    } else {
        // The body moves into the queue, and the page gets only the id it needs to fetch it.
        uint32_t data_id = state.queue->push(std::move(data));
        script = channel_fetch_script(state.callback, index, data_id);
    }
    state.host->evaluate_script(state.webview_label, std::move(script));
}

std::string channel_message_script(uint32_t callback, uint32_t index, const ChannelData& data)
{
    return fill_template(script_line(js::channel_message_js),
        {
            raw_text("__RAW_callback_id__", std::to_string(callback)),
            raw_text("__RAW_message__", message_expression(data)),
            raw_text("__RAW_index__", std::to_string(index)),
        });
}

std::string channel_fetch_script(uint32_t callback, uint32_t index, uint32_t data_id)
{
    // Both values are ASCII, so serialising them cannot fail.
    auto header = template_value("__TEMPLATE_data_id__", json(std::to_string(data_id)));
    auto command = template_value("__TEMPLATE_fetch_command__", json(policy::kChannelFetchCommand));
    return fill_template(js::channel_fetch_js,
        {
            std::move(*header),
            std::move(*command),
            raw_text("__RAW_callback_id__", std::to_string(callback)),
            raw_text("__RAW_index__", std::to_string(index)),
        });
}

// The message count is passed in the index slot of the end template.
std::string channel_end_script(uint32_t callback, uint32_t message_count)
{
    return fill_template(script_line(js::channel_end_js),
        {
            raw_text("__RAW_callback_id__", std::to_string(callback)),
            raw_text("__RAW_index__", std::to_string(message_count)),
        });
}

} // namespace tw::bridge
