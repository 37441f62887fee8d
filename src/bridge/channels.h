#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/host.h"
#include "bridge/protocol.h"
#include "support/http.h"
#include "support/result.h"

// Channels: a command that was handed a channel id streams messages to the
// page function registered under it, then an end mark.
namespace tw::bridge {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";

// Messages below these sizes travel inside the evaluated script; larger ones
// wait in the channel data queue until the page fetches them, so that no
// large script is evaluated.
inline constexpr size_t kInlineJsonLimit = 8192;
inline constexpr size_t kInlineRawLimit = 1024;

// The page's CallbackId in a "__CHANNEL__:<id>" argument.
Result<uint32_t> parse_channel_id(const nlohmann::json& value);

// A message body: JSON text or raw bytes.
struct ChannelData {
    BodyKind kind = BodyKind::JsonText;
    std::string body;
};

// Message bodies waiting to be fetched, by data id. Any thread.
class ChannelDataQueue {
public:
    uint32_t push(ChannelData data);
    // Removes and returns the entry.
    std::optional<ChannelData> take(uint32_t data_id);

private:
    std::atomic<uint32_t> m_next_id {0};
    std::mutex m_mutex;
    std::map<uint32_t, ChannelData> m_entries;
};

// The channel fetch command: the data id from the Shell-Channel-Id header.
BridgeResponse fetch_channel_data(ChannelDataQueue& queue, const Headers& headers);

// One channel to one page function. Copies share the channel: its message
// count and whether it is closed. Any thread; messages are numbered in the
// order of the calls.
class Channel {
public:
    Channel(uint32_t callback, std::string webview_label, std::shared_ptr<BridgeHost> host,
        std::shared_ptr<ChannelDataQueue> queue);

    uint32_t id() const;

    // `json_text` is one serialised JSON value.
    void send_json(std::string json_text);
    Result<void> send(const nlohmann::json& value);
    void send_raw(Bytes bytes);
    // Sends the end mark; only the first call does.
    void close();

private:
    struct State {
        uint32_t callback;
        std::string webview_label;
        std::shared_ptr<BridgeHost> host;
        std::shared_ptr<ChannelDataQueue> queue;
        std::mutex mutex;
        uint32_t next_index = 0;
        bool closed = false;
    };

    void deliver(ChannelData data);

    std::shared_ptr<State> m_state;
};

// Script texts the page receives for one channel.
std::string channel_message_script(uint32_t callback, uint32_t index, const ChannelData& data);
std::string channel_fetch_script(uint32_t callback, uint32_t index, uint32_t data_id);
std::string channel_end_script(uint32_t callback, uint32_t message_count);

} // namespace tw::bridge
