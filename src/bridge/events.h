#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/host.h"
#include "support/result.h"

// Named events from the application to page listeners (and to listeners of
// the application itself).
namespace tw::bridge {

// Letters, digits (any script), "-", "/", ":" and "_"; empty passes. The
// emission script puts names between single quotes as they are, which these
// rules keep safe.
Result<void> validate_event_name(std::string_view name);

// Who an event is addressed to, or who a listener listens as.
struct EventAddressee {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

    Kind kind = Kind::Any;
    std::string label; // the labelled kinds only

    static EventAddressee any() { return {Kind::Any, {}}; }
    static EventAddressee app() { return {Kind::App, {}}; }
    static EventAddressee any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
    static EventAddressee window(std::string label) { return {Kind::Window, std::move(label)}; }
    static EventAddressee webview(std::string label) { return {Kind::Webview, std::move(label)}; }
    static EventAddressee webview_window(std::string label)
    {
        return {Kind::WebviewWindow, std::move(label)};
    }

    bool operator==(const EventAddressee&) const = default;
};

// {"kind": ..., "label": ...}; "label" for the labelled kinds only.
nlohmann::json addressee_to_json(const EventAddressee& addressee);
Result<EventAddressee> addressee_from_json(const nlohmann::json& value);

// Which listeners one emission reaches. Listeners that listen as Any receive
// every emission.
class EventTargets {
public:
    static EventTargets everything();
    static EventTargets to(EventAddressee addressee);
    // The built-in window events: listeners as Window or WebviewWindow with
    // the window's label.
    static EventTargets window_events(std::string window_label);

    bool reaches(const EventAddressee& listener) const;

private:
    enum class Mode { Everything, Addressee, WindowEvents };

    Mode m_mode = Mode::Everything;
    EventAddressee m_addressee;
};

struct PageListener {
    uint32_t id = 0;
    EventAddressee target;
};

// The application's record of page listeners: per web-view label, per event
// name, in the order they were added. Any thread.
class ListenerRegistry {
public:
    struct Delivery {
        std::string webview_label;
        std::vector<uint32_t> ids;
    };

    void add(std::string_view webview_label, std::string_view event, PageListener listener);
    // From every web view; names left without listeners are dropped.
    void remove(std::string_view event, uint32_t id);
    // Per web view with at least one listener reached, the ids it reaches.
    std::vector<Delivery> deliveries(std::string_view event, const EventTargets& targets) const;
    // Whether some web view has a listener for `event` listening as exactly `target`.
    bool has_listener(std::string_view event, const EventAddressee& target) const;

private:
    using Names = std::map<std::string, std::vector<PageListener>, std::less<>>;

    mutable std::mutex m_mutex;
    std::map<std::string, Names, std::less<>> m_webviews;
};

// One event as an application-side listener receives it.
struct Event {
    std::string name;
    std::string payload; // JSON text
    uint32_t id = 0; // the listener's
};
using AppListener = std::function<void(const Event&)>;

enum class Evaluation {
    Posted, // hand the scripts over and return (any thread)
    Awaited, // wait for the engine's verdict on each (task-pool threads only)
};

// The application's events: listeners on both sides and emission.
class EventHub {
public:
    explicit EventHub(std::shared_ptr<BridgeHost> host);

    // One counter for every listener of the application, page or own.
    uint32_t next_event_id();

    // Installs a page listener's record in the web view's top-level document
    // and, only once the engine has accepted that, in the registry. Returns
    // the listener's event id. Task-pool threads only.
    Result<uint32_t> listen(std::string_view webview_label, std::string_view event,
        const EventAddressee& target, uint32_t handler);
    // The page has already dropped its own record; no script is needed.
    void unlisten(std::string_view event, uint32_t event_id);
    bool has_page_listener(std::string_view event, const EventAddressee& target) const;

    uint32_t listen_app(std::string event, EventAddressee target, AppListener listener);
    void unlisten_app(uint32_t event_id);

    // Delivers to every page and application listener `targets` reaches.
    // Fails on an invalid name or payload; with Awaited also when a web view
    // refuses its script (the others still get theirs; the first error is
    // returned). Application listeners run on the calling thread.
    Result<void> emit(std::string_view event, const nlohmann::json& payload, const EventTargets& targets,
        Evaluation evaluation = Evaluation::Posted);

private:
    struct OwnListener {
        uint32_t id;
        std::string event;
        EventAddressee target;
        std::shared_ptr<const AppListener> listener;
    };

    std::shared_ptr<BridgeHost> m_host;
    std::atomic<uint32_t> m_next_id {0};
    ListenerRegistry m_registry;
    mutable std::mutex m_own_mutex;
    std::vector<OwnListener> m_own;
};

// The script that records a page listener in the document's listener store.
Result<std::string> listen_script(
    std::string_view event, uint32_t event_id, const EventAddressee& target, uint32_t handler);
// The script that hands one event to the page's listeners `ids`.
std::string emit_script(
    std::string_view event, std::string_view payload_json, const std::vector<uint32_t>& ids);

} // namespace tw::bridge
