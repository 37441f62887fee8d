// The shell core against a fake backend: no display, no toolkit. What a
// backend's web view reports must reach the right window's command, event or
// content, and come back to that window only.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/builtin_events.h"
#include "bridge/events.h"
#include "shell/shell_core.h"
#include "support/url_pattern.h"

namespace tw::shell {
namespace {

// The same key goes into CoreInputs at start and into each command request's Shell-Invoke-Key
// header, so the two always agree.
constexpr char kKey[] = "Hh4k.e-y0123456789Ab";
// This is the Origin header of every command request; two_window_config admits commands only for
// pages under this origin, so the two must match.
constexpr char kPageOrigin[] = "https://tidewell.example";
// This is how long ask waits for an answer that may come from another thread before it fails the
// test.
constexpr auto kWait = std::chrono::seconds(10);

// The backend's windows as the bridge sees them: which web views are open,
// what ran in which, and which window operation was asked of which.
class FakeWindows final : public bridge::BridgeHost {
public:
    explicit FakeWindows(std::set<std::string> open)
        : m_open(std::move(open))
    {
    }

    // Only labels given at construction count as open; m_open is not changed afterwards, so it is
    // read without the mutex.
    bool has_webview(std::string_view label) const override { return m_open.contains(std::string(label)); }
    void evaluate_script(std::string_view label, std::string script) override
    {
        std::lock_guard lock(m_mutex);
        m_scripts[std::string(label)].push_back(std::move(script));
    }
    // An unknown label is refused before anything is recorded, so a refused script never shows up
    // in scripts().
    Result<void> evaluate_script_checked(std::string_view label, std::string script) override
    {
        if (!has_webview(label))
            return make_error("webview not found");
        evaluate_script(label, std::move(script));
        return {};
    }
    Result<void> start_dragging(std::string_view label) override { return record("start_dragging", label); }
    Result<void> toggle_maximize(std::string_view label) override { return record("toggle_maximize", label); }
    Result<void> print(std::string_view label) override { return record("print", label); }
    // The factor goes through std::to_string, which prints six decimals: 1.5 is recorded as
    // "set_zoom 1.500000".
    Result<void> set_zoom(std::string_view label, double factor) override
    {
        return record("set_zoom " + std::to_string(factor), label);
    }

    std::vector<std::string> scripts(const std::string& label) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_scripts.find(label);
        return it == m_scripts.end() ? std::vector<std::string> {} : it->second;
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Records "<operation> <label>" only for open labels; any other label fails and records
    // nothing, which the tests rely on when they expect calls() to stay empty.
    Result<void> record(const std::string& operation, std::string_view label)
    {
        if (!has_webview(label))
            return make_error("window not found");
        std::lock_guard lock(m_mutex);
        m_calls.push_back(operation + " " + std::string(label));
        return {};
    }

    std::set<std::string> m_open;
    // Guards both records, which the core may write from a pool thread while the test reads them.
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::string>> m_scripts;
    std::vector<std::string> m_calls;
};

// Builds a WindowSpec with only a label and a start URL set; every other field keeps its default.
config::WindowSpec window(std::string label, config::WindowUrl url)
{
    config::WindowSpec definition;
    definition.label = std::move(label);
    definition.url = std::move(url);
    return definition;
}

// The program's configuration with two windows, "main" and "other", both on
// the hosted site; `admitted` are the commands that site's pages may call.
BuiltInConfig two_window_config(const std::vector<std::string>& admitted)
{
    // Starts from the built-in configuration and replaces only the window list and, when commands
    // are given, the access policy.
    auto built = build_builtin_config();
    EXPECT_TRUE(built.ok());
    BuiltInConfig config = std::move(built.value());
    auto site = Url::parse(std::string(kPageOrigin) + "/");
    config.settings.app.windows
        = {window("main", config::ExternalUrl {*site}), window("other", config::ExternalUrl {*site})};
    if (!admitted.empty()) {
        std::string pattern_text = std::string(kPageOrigin) + "/*";
        auto pattern = UrlPattern::compile(pattern_text);
        EXPECT_TRUE(pattern.ok());
        policy::AccessPolicy::RuleTable allowed;
        // Each admitted command gets a single rule tied to the site's pattern; commands left out
        // of the table get no rule here.
        for (const auto& command : admitted)
            allowed[command] = {policy::CommandRule {
                std::nullopt, {"*"}, {}, policy::RemoteRuleOrigin {pattern_text, pattern.value()}}};
        // The new policy keeps the built-in catalogue but carries only the rules built here; with
        // no commands the built-in policy stays, and it refuses the window commands these tests
        // send.
        config.access_policy
            = policy::AccessPolicy(config.access_policy.catalogue(), std::move(allowed), {}, {}, {}, false);
    }
    return config;
}

// windows is shared with the core through BackendLinks, so the test can inspect what the core
// asked of it; core stays empty when creation failed.
struct Backend {
    std::shared_ptr<FakeWindows> windows;
    std::unique_ptr<const ShellCore> core;
};

Backend start(BuiltInConfig config, std::set<std::string> open = {"main", "other"})
{
    Backend backend;
    backend.windows = std::make_shared<FakeWindows>(std::move(open));
    CoreInputs inputs {std::make_shared<const BuiltInConfig>(std::move(config)), kKey, "/* transport */"};
    // Nothing here posts to the main thread: requests come in on the
    // scheme, whose answers go straight to their responder.
    auto core = ShellCore::create(
        std::move(inputs), BackendLinks {backend.windows, [](std::function<void()> task) { task(); }});
    // The error message is read only when creation failed.
    EXPECT_TRUE(core.ok()) << (core.ok() ? "" : core.error().message);
    if (core.ok())
        backend.core = std::move(core.value());
    return backend;
}

// Looks a window up by label in the core's own configuration and throws for an unknown label, so a
// mistyped label fails the test instead of wiring some other window.
const config::WindowSpec& definition(const ShellCore& core, std::string_view label)
{
    for (const auto& candidate : core.config().windows())
        if (candidate.label == label)
            return candidate;
    throw std::logic_error("no such window");
}

SchemeRequest command_request(std::string_view command, std::string body)
{
    std::string path;
    for (char c : command)
        path += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
    SchemeRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/" + path;
    // The key and Origin are the ones start and two_window_config set up, so only the command's
    // rule and the window's state decide the outcome.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>> {
             {"Content-Type", "application/json"},
             {"Shell-Callback", "1"},
             {"Shell-Error", "2"},
             {"Shell-Invoke-Key", kKey},
             {"Origin", kPageOrigin},
         })
        request.headers.add(name, value);
    // The body is moved into the reader once, and each call returns it as bytes.
    request.read_body = [body = std::move(body)]() -> Result<Bytes> { return body; };
    return request;
}

// A scheme request through a handler; the answer may come from a pool thread.
template <typename Request>
SchemeResponse ask(const std::function<void(Request, SchemeResponder)>& handler, SchemeRequest request)
{
    // The promise is shared so the responder stays valid if the handler keeps it and answers later
    // from another thread.
    auto answered = std::make_shared<std::promise<SchemeResponse>>();
    auto answer = answered->get_future();
    auto respond = [answered](SchemeResponse response) { answered->set_value(std::move(response)); };
    // Handlers that take a DeferredSchemeRequest get the request wrapped by defer; all others take
    // it as it is.
    if constexpr (std::is_same_v<Request, DeferredSchemeRequest>)
        handler(defer(std::move(request)), respond);
    else
        handler(std::move(request), respond);
    // An unanswered request fails the test after kWait and returns a default response instead of
    // blocking forever.
    if (answer.wait_for(kWait) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return {};
    }
    return answer.get();
}

std::string header(const SchemeResponse& response, std::string_view name)
{
    const std::string* value = response.headers.find(name);
    return value ? *value : "<none>";
}

TEST(ShellCoreCommands, AWindowsCommandReachesThatWindowAndIsAnswered)
{
    struct Case {
        const char* window;
        const char* command;
        const char* body;
        const char* call;
    };
    // Each row admits only its own command and expects exactly one operation, on exactly the named
    // window.
    const Case cases[] = {
        {"main", "plugin:window|internal_toggle_maximize", "{}", "toggle_maximize main"},
        {"other", "plugin:window|internal_toggle_maximize", "{}", "toggle_maximize other"},
        {"other", "plugin:window|start_dragging", "{}", "start_dragging other"},
        {"main", "plugin:webview|set_webview_zoom", R"({"value":1.5})", "set_zoom 1.500000 main"},
        {"other", "plugin:webview|print", "{}", "print other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.command);
        // A fresh backend for each row keeps calls() down to that row's single call.
        auto backend = start(two_window_config({c.command}));
        ASSERT_TRUE(backend.core);
        auto wiring = backend.core->wire_window(definition(*backend.core, c.window));
        ASSERT_TRUE(wiring.ok());
        auto response = ask(wiring->handlers.ipc_request, command_request(c.command, c.body));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(header(response, "Shell-Response"), "ok");
        // A command that returns nothing is answered with the JSON null.
        EXPECT_EQ(response.body, "null");
        EXPECT_EQ(backend.windows->calls(), std::vector<std::string> {c.call});
    }
}

TEST(ShellCoreCommands, TheBuiltInPolicyRefusesAndNothingHappens)
{
    // No commands are admitted, so the built-in policy alone decides.
    auto backend = start(two_window_config({}));
    ASSERT_TRUE(backend.core);
    auto wiring = backend.core->wire_window(definition(*backend.core, "main"));
    ASSERT_TRUE(wiring.ok());
    auto response
        = ask(wiring->handlers.ipc_request, command_request("plugin:window|internal_toggle_maximize", "{}"));
    EXPECT_EQ(header(response, "Shell-Response"), "error");
    // A policy refusal comes back as a JSON string in the body.
    EXPECT_EQ(response.body, "\"Command plugin:window|internal_toggle_maximize not allowed by ACL\"");
    EXPECT_TRUE(backend.windows->calls().empty());
}

TEST(ShellCoreCommands, AWindowTheBackendDoesNotKnowGetsNoCommandRun)
{
    // "other" is defined and wired, but its web view is not open (closed, or
    // never made): a request that still arrives for it is refused before
    // anything is decoded or run.
    auto backend = start(two_window_config({"plugin:window|internal_toggle_maximize"}), {"main"});
    ASSERT_TRUE(backend.core);
    auto wiring = backend.core->wire_window(definition(*backend.core, "other"));
    ASSERT_TRUE(wiring.ok());
    auto response
        = ask(wiring->handlers.ipc_request, command_request("plugin:window|internal_toggle_maximize", "{}"));
    // Unlike a policy refusal, this answer is a plain 500 with a text body.
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "failed to acquire webview reference");
    EXPECT_TRUE(backend.windows->calls().empty());
}

TEST(ShellCoreEvents, AWindowsEventsReachOnlyThePagesListeningForThatWindow)
{
    namespace events = bridge::builtin_events;
    // "third" is open in the backend but absent from the configuration; it is wired below with
    // main's URL.
    auto backend = start(two_window_config({}), {"main", "other", "third"});
    ASSERT_TRUE(backend.core);
    auto& hub = backend.core->events();
    // Each page listens for its own window's close request; "third" listens
    // for nothing.
    auto main_id = hub.listen("main", events::kCloseRequested, bridge::EventAddressee::window("main"), 7);
    auto other_id = hub.listen("other", events::kCloseRequested, bridge::EventAddressee::window("other"), 8);
    ASSERT_TRUE(main_id.ok() && other_id.ok());
    auto drop_id = hub.listen("other", events::kDragDrop, bridge::EventAddressee::any_label("other"), 9);
    ASSERT_TRUE(drop_id.ok());
    auto listened = [&](const std::string& label) { return backend.windows->scripts(label).size(); };
    // The counts are taken after every listen, so later checks see only what the window events
    // add.
    const size_t main_before = listened("main"), other_before = listened("other");

    auto main = backend.core->wire_window(definition(*backend.core, "main"));
    ASSERT_TRUE(main.ok());
    // A listener addressed to the window keeps it open.
    EXPECT_FALSE(main->events->close_requested());
    auto main_scripts = backend.windows->scripts("main");
    ASSERT_EQ(main_scripts.size(), main_before + 1);
    // The emitted script names only main's listener id, not the one other registered for the same
    // event.
    EXPECT_EQ(main_scripts.back(), bridge::emit_script(events::kCloseRequested, "null", {*main_id}));
    EXPECT_EQ(listened("other"), other_before);

    // Nobody listens for "third": it closes and no page hears of it.
    auto third = backend.core->wire_window(window("third", definition(*backend.core, "main").url));
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(third->events->close_requested());
    EXPECT_TRUE(backend.windows->scripts("third").empty());

    // A file dropped on "other" reaches its page, in the window's scale;
    // one dropped on "main" does not.
    auto other = backend.core->wire_window(definition(*backend.core, "other"));
    ASSERT_TRUE(other.ok());
    // The drop at 10, 20 with scale 2 must reach the page as position_payload(10, 20, 2).
    other->handlers.file_drag(DragReport {DragReport::Kind::Drop, {"/tmp/dropped.txt"}, 10, 20, 2});
    main->handlers.file_drag(DragReport {DragReport::Kind::Drop, {"/tmp/elsewhere.txt"}, 1, 1, 1});
    auto other_scripts = backend.windows->scripts("other");
    ASSERT_EQ(other_scripts.size(), other_before + 1);
    nlohmann::json payload {
        {"paths", {"/tmp/dropped.txt"}}, {"position", events::position_payload(10, 20, 2)}};
    EXPECT_EQ(other_scripts.back(), bridge::emit_script(events::kDragDrop, payload.dump(), {*drop_id}));
    // main's count grew only by its close-request script, so the file dropped on it reached no
    // page.
    EXPECT_EQ(backend.windows->scripts("main").size(), main_before + 1);
}

TEST(ShellCoreContent, AnAppPageWindowStartsOnTheContentSchemeAndIsServed)
{
    auto config = two_window_config({});
    // main starts on an app page and other is marked not to be created, so windows_to_create lists
    // main alone.
    config.settings.app.windows[0].url = config::AppPage {"index.html"};
    config.settings.app.windows[1].create = false;
    auto backend = start(std::move(config));
    ASSERT_TRUE(backend.core);
    auto to_create = backend.core->windows_to_create();
    ASSERT_EQ(to_create.size(), 1u);
    EXPECT_EQ(to_create[0]->label, "main");

    auto wiring = backend.core->wire_window(*to_create[0]);
    ASSERT_TRUE(wiring.ok());
    EXPECT_EQ(wiring->start_url, "appcontent://localhost/index.html");
    SchemeRequest request;
    request.method = "GET";
    request.url = wiring->start_url;
    // Even a GET needs a body reader; this one yields empty bytes.
    request.read_body = []() -> Result<Bytes> { return Bytes {}; };
    auto response = ask(wiring->handlers.content_request, std::move(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Content-Type"), "text/html");
    // Only checks that some HTML came back, not which file it was.
    EXPECT_NE(response.body.find("<html"), std::string::npos);
}

TEST(ShellCoreMenu, TheAboutPanelsCopyrightIsTheLegalNotice)
{
    struct Case {
        std::optional<std::string> legal_notice;
    };
    for (const auto& c : {Case {std::nullopt}, Case {"\u00a9 2026 Tidewell"}}) {
        auto config = two_window_config({});
        config.settings.packaging.legalNotice = c.legal_notice;
        auto backend = start(std::move(config));
        ASSERT_TRUE(backend.core);
        const menu::MenuItem* about = nullptr;
        // If there are several About items, the last one found is the one checked.
        for (const auto& submenu : backend.core->menu().submenus)
            for (const auto& item : submenu.items)
                if (item.kind == menu::ItemKind::About)
                    about = &item;
        ASSERT_TRUE(about && about->about);
        EXPECT_EQ(about->about->copyright, c.legal_notice);
    }
}

TEST(ShellCoreStart, AFailingStepStopsTheStartWithItsReason)
{
    auto windows = std::make_shared<FakeWindows>(std::set<std::string> {"main"});
    CoreInputs inputs {std::make_shared<const BuiltInConfig>(two_window_config({})), kKey, ""};
    // The extra start step fails, and create must return that step's message unchanged instead of
    // a core.
    auto core = ShellCore::create(std::move(inputs),
        BackendLinks {windows, [](std::function<void()> task) { task(); }},
        CoreExtras {[]() -> Result<void> { return make_error("injected"); }, {}});
    ASSERT_FALSE(core.ok());
    EXPECT_EQ(core.error().message, "injected");
}

} // namespace
} // namespace tw::shell
