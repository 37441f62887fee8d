#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "support/http.h"
#include "support/url.h"

// One command request from a page and its single answer, whichever
// transport carried them.
namespace tw::bridge {

using Json = nlohmann::json;

// A command's arguments: JSON, or the bytes of an octet-stream request.
using RequestBody = std::variant<Json, Bytes>;

struct BridgeRequest {
    std::string command;
    uint32_t callback = 0; // receives a success
    uint32_t error = 0; // receives a failure
    Url origin;
    RequestBody body;
    Headers headers;
    std::string invoke_key;
};

struct JsonSuccess {
    std::string json; // already serialised
};
struct RawSuccess {
    Bytes bytes;
};
struct Failure {
    Json value;
};
using BridgeResponse = std::variant<JsonSuccess, RawSuccess, Failure>;

// A failure carrying `text` as a JSON string.
BridgeResponse failure(std::string text);
// A JSON success; a value that cannot be serialised (invalid UTF-8) becomes a
// failure with the writer's description.
BridgeResponse success(const Json& value);

// What goes back to the page: the callback to run and the answer's body.
enum class Outcome { Success, Failure };
enum class BodyKind { JsonText, RawBytes };
struct SerialisedAnswer {
    Outcome outcome = Outcome::Success;
    BodyKind kind = BodyKind::JsonText;
    std::string body;
};
// A failure value that cannot be serialised turns into a failure carrying the
// JSON string of the writer's description.
SerialisedAnswer serialise(const BridgeResponse& response);

// The answer to one request. Copies share one slot: the first call, from any
// thread, takes the function out under the lock and runs it; later calls do
// nothing.
class Answer {
public:
    using Function = std::function<void(BridgeResponse)>;

    explicit Answer(Function function);

    void operator()(BridgeResponse response) const;
    bool answered() const;

private:
    struct Slot {
        std::mutex mutex;
        Function function;
        bool used = false;
    };
    std::shared_ptr<Slot> m_slot;
};

} // namespace tw::bridge
