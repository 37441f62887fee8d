/*
 * Tests the event layer: which event names are accepted, the JSON form of an event addressee,
 * which listeners an emission's targets reach, and EventHub. EventHub registers page listeners by
 * evaluating scripts in web views and delivers each emission as scripts that carry the reached
 * listener ids. The Hub fixture pairs an EventHub with a FakeHost that records each evaluation,
 * and new_scripts lets a test see only the scripts added since its previous call. Application
 * listeners added with listen_app receive callbacks and evaluate no script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/events.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::FakeHost;
using Kind = EventAddressee::Kind;

// Substring test used to find one fragment inside a generated script.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Letters and digits from any script are accepted, as are '-', '/', ':' and '_'. Spaces, dots,
// quotes, backslashes, control and separator characters, combining marks and malformed UTF-8 are
// all refused.
TEST(EventNames, LettersDigitsAndFourSymbolsOnly)
{
    struct Case {
        std::string_view name;
        bool valid;
    };
    const Case cases[] = {
        {"shell://resize", true}, {"abcXYZ0189-_/:", true}, {"", true},
        {"tr\xe1\xba\xa1ng-th\xc3\xa1i", true}, // "trạng-thái": precomposed accented letters
        {"\xe6\xb1\xa0", true}, // a CJK ideograph
        {"\xd9\xa1\xd9\xa2", true}, // Arabic-Indic digits
        {"a b", false}, {"a.b", false}, {"a'b", false}, // the emission script quotes names with '
        {"a\\b", false}, {"a\nb", false}, {"e\xcc\x81", false}, // a combining accent is a mark, not a letter
        {"\xe2\x80\xa8", false}, // line separator
        {"a\xff", false}, // not UTF-8
        {"\xc3", false}, // truncated sequence
        {"\xc0\xaf", false}, // overlong "/"
        {"\xed\xa0\x80", false}, // encoded surrogate
    };
    for (const auto& test : cases) {
        auto result = validate_event_name(test.name);
        EXPECT_EQ(result.ok(), test.valid) << test.name;
        // The message is checked only for names that should fail and did; a name wrongly accepted
        // is already reported by the line above, and it has no error to read.
        if (!test.valid && !result.ok()) {
            EXPECT_EQ(result.error().message,
                "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(test.name));
        }
    }
}

// Each addressee must encode to exactly its JSON text and decode back to an equal value. Labelled
// kinds write "label" after "kind"; Any and App write only "kind".
TEST(EventAddressees, JsonForm)
{
    struct Case {
        EventAddressee addressee;
        const char* json;
    };
    const Case cases[] = {
        {EventAddressee::any(), R"({"kind":"Any"})"},
        {EventAddressee::app(), R"({"kind":"App"})"},
        {EventAddressee::any_label("main"), R"({"kind":"AnyLabel","label":"main"})"},
        {EventAddressee::window("main"), R"({"kind":"Window","label":"main"})"},
        {EventAddressee::webview("side"), R"({"kind":"Webview","label":"side"})"},
        {EventAddressee::webview_window("m"), R"({"kind":"WebviewWindow","label":"m"})"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(addressee_to_json(test.addressee).dump(), test.json);
        auto decoded = addressee_from_json(Json::parse(test.json));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, test.addressee) << test.json;
    }
    // Unlabelled kinds ignore a label.
    auto any = addressee_from_json(Json::parse(R"({"kind":"Any","label":"x"})"));
    ASSERT_TRUE(any);
    EXPECT_EQ(*any, EventAddressee::any());
}

// Every way the input can fail gets its own message. Kind matching is case-sensitive, so "window"
// is refused even though "Window" is accepted.
TEST(EventAddressees, DecodingErrors)
{
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"("Any")", "invalid type string, expected an object with a kind"},
        {R"({})", "missing field `kind`"},
        {R"({"kind":1})", "invalid type number for `kind`, expected a string"},
        {R"({"kind":"window","label":"main"})",
            "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
            "`WebviewWindow`"},
        {R"({"kind":"Window"})", "missing field `label`"},
        {R"({"kind":"Webview","label":null})", "invalid type null for `label`, expected a string"},
    };
    for (const auto& test : cases) {
        auto decoded = addressee_from_json(Json::parse(test.json));
        ASSERT_FALSE(decoded) << test.json;
        EXPECT_EQ(decoded.error().message, test.error);
    }
}

// Each listener is tested against each kind of emission target, including targets that differ from
// it only by label.
TEST(EventTargets, WhoIsReached)
{
    const EventAddressee listeners[] = {
        EventAddressee::any(),
        EventAddressee::app(),
        EventAddressee::any_label("main"),
        EventAddressee::window("main"),
        EventAddressee::webview("main"),
        EventAddressee::webview_window("main"),
        EventAddressee::any_label("other"),
        EventAddressee::window("other"),
    };
    struct Case {
        const char* name;
        EventTargets targets;
        // One mark per listener above, in order: 1 reached, 0 not.
        std::string_view reached;
    };
    // Trace for "Window main": it reaches Any, AnyLabel main and Window main, giving 10110000.
    // window_events("main") instead reaches Any, Window main and WebviewWindow main but not
    // AnyLabel main, giving 10010100. App reaches only Any and App.
    const Case cases[] = {
        {"everything", EventTargets::everything(), "11111111"},
        {"Any", EventTargets::to(EventAddressee::any()), "11111111"},
        {"App", EventTargets::to(EventAddressee::app()), "11000000"},
        {"AnyLabel main", EventTargets::to(EventAddressee::any_label("main")), "10111100"},
        {"Window main", EventTargets::to(EventAddressee::window("main")), "10110000"},
        {"Webview main", EventTargets::to(EventAddressee::webview("main")), "10101000"},
        {"WebviewWindow main", EventTargets::to(EventAddressee::webview_window("main")), "10100100"},
        {"window events of main", EventTargets::window_events("main"), "10010100"},
    };
    for (const auto& test : cases) {
        // Character i of reached is the expected result for listeners[i].
        for (size_t i = 0; i < std::size(listeners); ++i)
            EXPECT_EQ(test.targets.reaches(listeners[i]), test.reached[i] == '1')
                << test.name << " -> " << addressee_to_json(listeners[i]).dump();
    }
}

// Fixture with two web views, "main" and "side", so tests can see emissions split per web view.
struct Hub {
    Hub() { host->webviews = {"main", "side"}; }

    // Wraps hub.listen. A failure is recorded as a test failure and returns 0, so the test runs on
    // instead of stopping.
    uint32_t listen(
        std::string_view webview, std::string_view event, EventAddressee target, uint32_t handler = 7)
    {
        auto id = hub.listen(webview, event, target, handler);
        EXPECT_TRUE(id) << id.error().message;
        return id ? *id : 0;
    }

    // Scripts evaluated since the last call.
    std::vector<std::pair<std::string, std::string>> new_scripts()
    {
        auto all = host->scripts();
        std::vector<std::pair<std::string, std::string>> fresh(
            all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return fresh;
    }

    // The host is declared before hub so that it is already built when hub is constructed from it.
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    EventHub hub {host};
    // Number of scripts new_scripts has already handed out.
    size_t seen = 0;
};

TEST(EventHub, ListenInstallsTheRecordThenRegisters)
{
    Hub h;
    uint32_t first = h.listen("main", "shell://resize", EventAddressee::window("main"), 41);
    uint32_t second = h.listen("main", "other", EventAddressee::any(), 42);
    // Ids are consecutive across events and targets.
    EXPECT_EQ(second, first + 1);

    auto scripts = h.new_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].first, "main");
    const std::string& script = scripts[0].second;
    // Each listen evaluates one script in the listening web view. The script embeds the listeners
    // key, the event name, the target and the handler id as JSON.parse of quoted JSON, defines a
    // configurable property, and leaves no template placeholder unfilled.
    EXPECT_TRUE(contains(script, "JSON.parse('\"__internal_unstable_listeners_object_id__\"')"));
    EXPECT_TRUE(contains(script, "JSON.parse('\"shell://resize\"')"));
    EXPECT_TRUE(contains(script, "JSON.parse('{\"kind\":\"Window\",\"label\":\"main\"}')"));
    EXPECT_TRUE(contains(script, "handlerId: JSON.parse('41')"));
    EXPECT_TRUE(contains(script, "configurable: true"));
    EXPECT_FALSE(contains(script, "__TEMPLATE_"));
}

TEST(EventHub, RefusedListenScriptLeavesNoEntry)
{
    Hub h;
    h.host->refused_scripts = "script refused";
    auto refused = h.hub.listen("main", "e", EventAddressee::any(), 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "script refused");
    // A web view the host does not know also makes listen fail.
    auto gone = h.hub.listen("closed-view", "e", EventAddressee::any(), 1);
    ASSERT_FALSE(gone);

    h.host->refused_scripts.reset();
    // Drops the refused attempts so the check below sees only what the emission evaluates.
    h.new_scripts();
    ASSERT_TRUE(h.hub.emit("e", nullptr, EventTargets::everything()));
    EXPECT_TRUE(h.new_scripts().empty());
    // Neither failed listen left an entry for emission or for the page-listener query.
    EXPECT_FALSE(h.hub.has_page_listener("e", EventAddressee::any()));
}

TEST(EventHub, OneScriptPerWebviewWithEveryReachedId)
{
    Hub h;
    uint32_t a = h.listen("main", "tick", EventAddressee::any());
    uint32_t b = h.listen("main", "tick", EventAddressee::window("main"));
    // Webview "main" is not reached by an emission to Window "main", so it is left out of the id
    // list below.
    h.listen("main", "tick", EventAddressee::webview("main")); // not reached
    uint32_t c = h.listen("side", "tick", EventAddressee::any_label("main"));
    h.listen("side", "tock", EventAddressee::any());
    h.new_scripts();

    // One emission evaluates at most one script per web view, listing every reached id in
    // registration order: a and b in "main", c in "side". The "tock" listener is never touched by
    // a "tick" emission.
    ASSERT_TRUE(h.hub.emit("tick", Json {{"n", 1}}, EventTargets::to(EventAddressee::window("main"))));
    auto scripts = h.new_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].first, "main");
    EXPECT_TRUE(contains(scripts[0].second,
        "({ event: 'tick', payload: {\"n\":1} }, [" + std::to_string(a) + "," + std::to_string(b) + "])"))
        << scripts[0].second;
    // The delivery script calls the function stored on window under the listeners-function key.
    EXPECT_TRUE(
        contains(scripts[0].second, "window[JSON.parse('\"__internal_unstable_listeners_function_id__\"')]"));
    EXPECT_EQ(scripts[1].first, "side");
    EXPECT_TRUE(contains(scripts[1].second, "[" + std::to_string(c) + "])"));
    EXPECT_FALSE(contains(scripts[0].second, "__RAW_") || contains(scripts[0].second, "__TEMPLATE_"));

    // Of these only the Any listener hears an emission to App.
    ASSERT_TRUE(h.hub.emit("tick", nullptr, EventTargets::to(EventAddressee::app())));
    scripts = h.new_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(contains(scripts[0].second, "[" + std::to_string(a) + "])"));
}

TEST(EventHub, UnlistenRemovesTheIdEverywhere)
{
    Hub h;
    uint32_t kept = h.listen("main", "tick", EventAddressee::any());
    uint32_t dropped = h.listen("side", "tick", EventAddressee::any());
    // unlisten finds the id in any web view, here "side"; an id that is not registered is ignored.
    h.hub.unlisten("tick", dropped);
    h.hub.unlisten("tick", 999); // unknown ids change nothing
    h.new_scripts();
    ASSERT_TRUE(h.hub.emit("tick", nullptr, EventTargets::everything()));
    auto scripts = h.new_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, "main");
    EXPECT_TRUE(contains(scripts[0].second, "[" + std::to_string(kept) + "])"));

    h.hub.unlisten("tick", kept);
    ASSERT_TRUE(h.hub.emit("tick", nullptr, EventTargets::everything()));
    // Once its last listener is gone, an emission evaluates nothing at all.
    EXPECT_TRUE(h.new_scripts().empty());
}

TEST(EventHub, CloseRequestedListenerMustBeAddressedToTheWindow)
{
    Hub h;
    constexpr std::string_view kEvent = "shell://close-requested";
    h.listen("main", kEvent, EventAddressee::any());
    h.listen("main", kEvent, EventAddressee::webview_window("main"));
    h.listen("main", kEvent, EventAddressee::window("other"));
    // For this event a listener counts only when addressed exactly to Window "main". Any,
    // WebviewWindow "main" and Window "other" do not count, and unlisten withdraws it again.
    EXPECT_FALSE(h.hub.has_page_listener(kEvent, EventAddressee::window("main")));
    uint32_t id = h.listen("main", kEvent, EventAddressee::window("main"));
    EXPECT_TRUE(h.hub.has_page_listener(kEvent, EventAddressee::window("main")));
    h.hub.unlisten(kEvent, id);
    EXPECT_FALSE(h.hub.has_page_listener(kEvent, EventAddressee::window("main")));
}

TEST(EventHub, EmissionFailures)
{
    Hub h;
    // The name is validated before any delivery, with the same message the commands use.
    auto invalid = h.hub.emit("a b", nullptr, EventTargets::everything());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(
        invalid.error().message, "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");

    // The payload contains a string that is not UTF-8, so it cannot be serialised and the emission
    // fails.
    auto unserialisable = h.hub.emit("e", Json("\xff"), EventTargets::everything());
    EXPECT_FALSE(unserialisable);

    h.listen("main", "e", EventAddressee::any());
    h.listen("side", "e", EventAddressee::any());
    h.new_scripts();
    // "main" still has a listener but is no longer known to the host, so evaluating there fails.
    h.host->webviews = {"side"};
    // With Posted the failed evaluation is not reported; with Awaited the first failure becomes
    // the result.
    EXPECT_TRUE(h.hub.emit("e", nullptr, EventTargets::everything(), Evaluation::Posted));
    auto awaited = h.hub.emit("e", nullptr, EventTargets::everything(), Evaluation::Awaited);
    ASSERT_FALSE(awaited);
    EXPECT_EQ(awaited.error().message, "webview not found");
    // The failing web view does not keep the others from theirs.
    auto scripts = h.new_scripts();
    // Two emissions to two web views give four recorded attempts, including the failed ones in
    // "main"; the last one is "side"'s.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[3].first, "side");
}

TEST(EventHub, ApplicationListeners)
{
    Hub h;
    std::vector<std::string> heard;
    auto record = [&](std::string who) {
        // Each callback records its own tag, the event name, the payload as JSON text and the
        // listener id it was registered under.
        return [&heard, who](const Event& event) {
            heard.push_back(who + " " + event.name + " " + event.payload + " " + std::to_string(event.id));
        };
    };
    uint32_t any = h.hub.listen_app("e", EventAddressee::any(), record("any"));
    uint32_t app = h.hub.listen_app("e", EventAddressee::app(), record("app"));
    h.hub.listen_app("other", EventAddressee::any(), record("other"));

    ASSERT_TRUE(h.hub.emit("e", Json {1, 2}, EventTargets::to(EventAddressee::app())));
    ASSERT_TRUE(h.hub.emit("e", "x", EventTargets::to(EventAddressee::window("main"))));
    h.hub.unlisten_app(any);
    ASSERT_TRUE(h.hub.emit("e", nullptr, EventTargets::everything()));

    // The emission to App reaches the Any and App listeners in registration order. Window "main"
    // reaches only Any. After Any is removed, only App hears the last emission. The "other"
    // listener never fires.
    const std::vector<std::string> expected {
        "any e [1,2] " + std::to_string(any),
        "app e [1,2] " + std::to_string(app),
        "any e \"x\" " + std::to_string(any),
        "app e null " + std::to_string(app),
    };
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(h.host->scripts().empty()); // no page listens
}

} // namespace
} // namespace tw::bridge
