/*
 * Builds bridge responses and serialises them into a body with its outcome and kind. It also
 * implements Answer's once-only call over a shared slot guarded by a mutex.
 */
#include "bridge/protocol.h"

#include <utility>

namespace tw::bridge {

BridgeResponse failure(std::string text)
{
    return Failure {Json(std::move(text))};
}

BridgeResponse success(const Json& value)
{
    try {
        // dump throws on strings that are not valid UTF-8. Catching that here turns such a value
        // into a failure now, instead of an exception when it is sent.
        return JsonSuccess {value.dump()};
    } catch (const Json::exception& error) {
        return failure(error.what());
    }
}

SerialisedAnswer serialise(const BridgeResponse& response)
{
    if (const auto* json = std::get_if<JsonSuccess>(&response))
        return {Outcome::Success, BodyKind::JsonText, json->json};
    if (const auto* raw = std::get_if<RawSuccess>(&response))
        return {Outcome::Success, BodyKind::RawBytes, raw->bytes};
    const auto& value = std::get<Failure>(response).value;
    try {
        return {Outcome::Failure, BodyKind::JsonText, value.dump()};
    } catch (const Json::exception& error) {
        // The description is ASCII, so this one cannot fail.
        return {Outcome::Failure, BodyKind::JsonText, Json(error.what()).dump()};
    }
}

Answer::Answer(Function function)
    : m_slot(std::make_shared<Slot>())
{
    m_slot->function = std::move(function);
}

void Answer::operator()(BridgeResponse response) const
{
    // The function is moved out under the lock and called after the lock is released. A function
    // that calls the same Answer again therefore does not deadlock: that call finds used set and
    // returns.
    Function function;
    {
        std::lock_guard lock(m_slot->mutex);
        if (m_slot->used)
            return;
        m_slot->used = true;
        function = std::move(m_slot->function);
    }
    // An empty function still marks the slot used, but nothing runs.
    if (function)
        function(std::move(response));
}

bool Answer::answered() const
{
    std::lock_guard lock(m_slot->mutex);
    return m_slot->used;
}

} // namespace tw::bridge
