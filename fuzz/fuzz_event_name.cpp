// Event names and addressees as pages send them to the event commands.
// Input: an event name, then optionally a NUL and the JSON text of an
// addressee ({"kind": ..., "label": ...}).
// Checked: an accepted name is well-formed UTF-8 without quotes, backslashes,
// spaces or line breaks, so the emission script, which puts it between single
// quotes as it is, carries it literally; a refused one gets the text pages see;
// an accepted addressee writes back to JSON that reads as the same addressee,
// and a listener listening as Any is reached by every emission.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/events.h"
#include "fuzz_support.h"

namespace {

using nlohmann::json;
using tw::bridge::EventAddressee;
using tw::bridge::EventTargets;

void check_name(std::string_view name)
{
    auto valid = tw::bridge::validate_event_name(name);
    if (!valid) {
        TW_FUZZ_CHECK(valid.error().message
            == "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
        return;
    }
    TW_FUZZ_CHECK(tw::fuzz::is_valid_utf8(name));
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        TW_FUZZ_CHECK(byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z')
            || (byte >= 'A' && byte <= 'Z') || c == '-' || c == '/' || c == ':' || c == '_');
    }
    // U+2028 and U+2029 end a line in older script engines.
    TW_FUZZ_CHECK(name.find("\xE2\x80\xA8") == std::string_view::npos);
    TW_FUZZ_CHECK(name.find("\xE2\x80\xA9") == std::string_view::npos);

    std::string script = tw::bridge::emit_script(name, "null", {1, 2});
    TW_FUZZ_CHECK(script.find("'" + std::string(name) + "'") != std::string::npos);
    auto listen = tw::bridge::listen_script(name, 7, EventAddressee::any(), 9);
    TW_FUZZ_CHECK(listen.ok());
}

void check_addressee(std::string_view text)
{
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        return;
    auto addressee = tw::bridge::addressee_from_json(value);
    if (!addressee) {
        TW_FUZZ_CHECK(!addressee.error().message.empty());
        return;
    }
    auto again = tw::bridge::addressee_from_json(tw::bridge::addressee_to_json(*addressee));
    TW_FUZZ_CHECK(again.ok() && *again == *addressee);

    for (const auto& targets : {EventTargets::everything(), EventTargets::to(*addressee),
             EventTargets::window_events(addressee->label)})
        TW_FUZZ_CHECK(targets.reaches(EventAddressee::any()));
    TW_FUZZ_CHECK(EventTargets::everything().reaches(*addressee));

    tw::bridge::ListenerRegistry registry;
    registry.add("main", "e", {1, *addressee});
    TW_FUZZ_CHECK(registry.has_listener("e", *addressee));
    auto deliveries = registry.deliveries("e", EventTargets::everything());
    TW_FUZZ_CHECK(deliveries.size() == 1 && deliveries[0].ids == std::vector<uint32_t> {1});
    registry.remove("e", 1);
    TW_FUZZ_CHECK(!registry.has_listener("e", *addressee));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parts = tw::fuzz::split_at_nul(tw::fuzz::as_text(data, size));
    check_name(parts.first);
    if (parts.second)
        check_addressee(*parts.second);
    return 0;
}
