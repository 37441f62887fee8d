/*
 * Test fixtures for the bridge. FakeHost stands in for the platform and logs scripts and
 * operations under a mutex. RecordingGroup keeps each call it accepts and answers it with "done".
 * Harness builds a BridgeContext and WebviewBinding over a fake host, and Groups builds the
 * built-in command registry over one. ManualExecutors queues tasks so that a test decides when,
 * and as which thread, they run, and describe turns a response into text for assertions.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/command_group.h"
#include "bridge/dispatch.h"
#include "bridge/groups.h"
#include "bridge/host.h"
#include "bridge/ingress.h"
#include "policy/access_check.h"
#include "policy/access_policy.h"

namespace tw::bridge::testing {

// kLocal is parsed with Url::parse and dereferenced without a check in Harness, so it must stay a
// parseable URL.
inline constexpr char kKey[] = "Hh4k.e-y0123456789Ab";
inline constexpr char kRemote[] = "https://tidewell.example";
inline constexpr char kLocal[] = "appcontent://localhost";

// Records what the bridge asks of the platform.
class FakeHost final : public BridgeHost {
public:
    // Each override and accessor locks m_mutex, so the bridge can call in from pool threads while
    // the test reads scripts() or calls().
    bool has_webview(std::string_view label) const override
    {
        std::lock_guard lock(m_mutex);
        return webviews.contains(std::string(label));
    }

    // Only records; the script is logged even for a label that is not in webviews.
    void evaluate_script(std::string_view label, std::string script) override
    {
        std::lock_guard lock(m_mutex);
        m_scripts.emplace_back(std::string(label), std::move(script));
    }

    // Records before checking, so a refused script still shows up in scripts(); a missing web view
    // is reported ahead of refused_scripts.
    Result<void> evaluate_script_checked(std::string_view label, std::string script) override
    {
        std::lock_guard lock(m_mutex);
        m_scripts.emplace_back(std::string(label), std::move(script));
        if (!webviews.contains(std::string(label)))
            return make_error("webview not found");
        if (refused_scripts)
            return make_error(*refused_scripts);
        return {};
    }

    // Each platform operation goes through record, which logs "operation argument" and then fails
    // with `failure` if it is set; set_zoom logs the label and factor, e.g. "main 1.500000".
    Result<void> start_dragging(std::string_view window) override { return record("start_dragging", window); }
    Result<void> toggle_maximize(std::string_view window) override
    {
        return record("toggle_maximize", window);
    }
    Result<void> print(std::string_view webview) override { return record("print", webview); }
    Result<void> set_zoom(std::string_view webview, double factor) override
    {
        return record("set_zoom", std::string(webview) + " " + std::to_string(factor));
    }

    // Returns copies taken under the lock, so the test can inspect them while other threads keep
    // appending.
    std::vector<std::pair<std::string, std::string>> scripts() const
    {
        std::lock_guard lock(m_mutex);
        return m_scripts;
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Starts with "main", the label Harness binds its web view to.
    std::set<std::string> webviews {"main"};
    std::optional<std::string> failure; // every platform operation fails with it
    std::optional<std::string> refused_scripts; // the engine refuses checked scripts with it

private:
    Result<void> record(std::string_view operation, std::string_view argument)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::string(operation) + " " + std::string(argument));
        if (failure)
            return make_error(*failure);
        return {};
    }

    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_scripts;
    std::vector<std::string> m_calls;
};

// A group that knows the commands it is given and keeps every call it takes.
class RecordingGroup final : public CommandGroup {
public:
    RecordingGroup(std::string name, std::set<std::string> commands)
        : m_name(std::move(name))
        , m_commands(std::move(commands))
    {
    }

    std::string_view name() const override { return m_name; }

    // Declines commands it was not given, which lets the registry try elsewhere; an accepted call
    // is moved into `calls` first, so the answer goes through the stored copy.
    bool handle(CommandCall& call) override
    {
        if (!m_commands.contains(call.command))
            return false;
        calls.push_back(std::move(call));
        calls.back().answer(JsonSuccess {"\"done\""});
        return true;
    }

    std::vector<CommandCall> calls;

private:
    std::string m_name;
    std::set<std::string> m_commands;
};

// Rules admitting each command from local pages, in every window.
inline policy::AccessPolicy policy_allowing(const std::vector<std::string>& commands)
{
    policy::AccessPolicy::RuleTable allowed;
    for (const auto& command : commands)
        allowed[command] = {policy::CommandRule {std::nullopt, {"*"}, {}, policy::LocalRuleOrigin {}}};
    return policy::AccessPolicy({}, std::move(allowed), {}, {}, {}, false);
}

// A bridge over a fake host, with the built-in empty policy unless told otherwise.
struct Harness {
    explicit Harness(std::optional<policy::AccessPolicy> access_policy = std::nullopt)
    {
        // A given access_policy is moved in; without one, make_builtin_access_policy() is used.
        auto guarded = std::shared_ptr<policy::GuardedPolicy>(new policy::GuardedPolicy {
            {}, access_policy ? std::move(*access_policy) : policy::make_builtin_access_policy()});
        auto registry = std::make_shared<CommandRegistry>();
        auto a = std::make_unique<RecordingGroup>("a", std::set<std::string> {"b"});
        // The "window" group added below has no commands, so it declines every call sent to it.
        auto channel = std::make_unique<RecordingGroup>("__SHELL_CHANNEL__", std::set<std::string> {"fetch"});
        // Pointers are taken before the unique_ptrs move into the registry, which then owns the
        // groups; they stay valid as long as the registry does.
        group_a = a.get();
        channel_group = channel.get();
        (void)registry->add(std::move(a));
        (void)registry->add(std::move(channel));
        (void)registry->add(std::make_unique<RecordingGroup>("window", std::set<std::string> {}));

        // host has a default member initializer, so it is already built when the body runs.
        context = BridgeContext {kKey, *Url::parse(kLocal), guarded, registry, host};

        auto window = std::make_shared<policy::WindowRef>();
        window->label = "main-window";
        auto schemes = std::make_shared<policy::SchemeRegistry>();
        schemes->add("appcontent");
        schemes->add("ipc");
        // The web view "main" sits in window "main-window", with appcontent and ipc registered as
        // schemes.
        webview = WebviewBinding {"main", window, schemes};
    }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    RecordingGroup* group_a = nullptr;
    RecordingGroup* channel_group = nullptr;
    BridgeContext context;
    WebviewBinding webview;
};

// Executors that run nothing until told: the test plays the main thread and
// the pool, and `where` says which one is running (outside any task, the test
// is the main thread).
struct ManualExecutors {
    // Executors only push here, so a test can check state between scheduling a task and running
    // it.
    std::deque<std::function<void()>> background;
    std::deque<std::function<void()>> main_thread;
    std::string where = "main";

    Executor background_executor()
    {
        // The executors capture this, so the ManualExecutors must outlive every Executor it hands
        // out.
        return [this](std::function<void()> task) { background.push_back(std::move(task)); };
    }
    Executor main_executor()
    {
        return [this](std::function<void()> task) { main_thread.push_back(std::move(task)); };
    }
    bool run_one(std::deque<std::function<void()>>& tasks, const char* name)
    {
        if (tasks.empty())
            return false;
        // Pops before running, so a task that schedules more work on the same queue does not
        // disturb the one being run.
        auto task = std::move(tasks.front());
        tasks.pop_front();
        where = name;
        task();
        task = nullptr; // what it held is freed where it ran
        where = "main";
        return true;
    }
    void run_background()
    {
        while (run_one(background, "pool")) { }
    }
    void run_main()
    {
        while (run_one(main_thread, "main")) { }
    }
    void run_all()
    {
        // Each pass starts at the pool queue and runs a main-thread task only when the pool queue
        // is empty, so background work always drains first.
        while (run_one(background, "pool") || run_one(main_thread, "main")) { }
    }
};

inline constexpr uint8_t kPixels[8] = {1, 2, 3, 255, 4, 5, 6, 255};

// The built-in groups over a fake host; commands run when `call` says so.
struct Groups {
    // registry is declared after host, resources, events and channel_data, so they are built
    // before it uses them; the spawn executor only appends to tasks. Passing std::nullopt gives
    // the groups no icon.
    explicit Groups(std::optional<content::IconImage> icon = content::IconImage {kPixels, 2, 1})
        : registry(make_builtin_command_registry(GroupServices {host, resources, icon,
            [this](std::function<void()> task) { tasks.push_back(std::move(task)); }, events, channel_data}))
    {
    }

    // Sends `command` to `group` as if admitted from web view "the-view";
    // runs the task it spawned.
    std::optional<BridgeResponse> call(
        std::string_view group, std::string command, RequestBody body = Json::object(), Headers headers = {})
    {
        // The Answer callback writes here by reference; it stays empty if the command answers
        // neither in handle nor in its spawned task.
        std::optional<BridgeResponse> answered;
        BridgeRequest request;
        request.body = std::move(body);
        request.headers = std::move(headers);
        CommandCall call {
            .command = std::move(command),
            .request = std::move(request),
            .webview_label = "the-view",
            .window_label = "the-window",
            .rules = std::nullopt,
            .answer = Answer([&](BridgeResponse response) { answered = std::move(response); }),
        };
        // find's result is dereferenced directly, so group must name a registered group; known
        // records whether that group took the command.
        known = registry.find(group)->handle(call);
        // std::exchange takes the queue before running it, so tasks spawned by these tasks stay in
        // `tasks` for the next call instead of running now.
        for (auto& task : std::exchange(tasks, {}))
            task();
        return answered;
    }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<ResourceTables> resources = std::make_shared<ResourceTables>();
    std::shared_ptr<EventHub> events = std::make_shared<EventHub>(host);
    std::shared_ptr<ChannelDataQueue> channel_data = std::make_shared<ChannelDataQueue>();
    std::vector<std::function<void()>> tasks;
    CommandRegistry registry;
    bool known = false;
};

// "ok <json>", "raw <bytes>", "error <text or json>", or "<no answer>".
inline std::string describe(const std::optional<BridgeResponse>& response)
{
    if (!response)
        return "<no answer>";
    // A failure whose value is a string shows the text itself, e.g. "error boom"; other values
    // show their JSON dump. Anything that is neither a JSON success nor a failure is read as
    // RawSuccess.
    if (const auto* json = std::get_if<JsonSuccess>(&*response))
        return "ok " + json->json;
    if (const auto* failed = std::get_if<Failure>(&*response))
        return "error "
            + (failed->value.is_string() ? failed->value.get<std::string>() : failed->value.dump());
    return "raw " + std::get<RawSuccess>(*response).bytes;
}

} // namespace tw::bridge::testing
