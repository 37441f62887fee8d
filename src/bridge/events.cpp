/*
 * Validates event names, converts event addressees and delivers events to listeners. Addressees
 * convert to and from {"kind", "label"} JSON through the kKinds table, and EventTargets decides
 * which listener addressees an emit reaches. EventHub keeps page listeners in a ListenerRegistry
 * keyed by web view label and then event name, and the application's own callbacks in a separate
 * list. Both kinds take their ids from one counter. listen installs a page script before recording
 * the listener. emit evaluates one script per web view listing the ids of the listeners it
 * reaches, then calls the application listeners.
 */
#include "bridge/events.h"

#include <algorithm>
#include <utility>

#include "bridge/init_scripts.h"
#include "bridge/js_sources.h"
#include "bridge/templates.h"
#include "support/utf8.h"

namespace tw::bridge {
namespace {

using nlohmann::json;
using Kind = EventAddressee::Kind;

// One row per kind: its JSON name, and whether its JSON form carries a label.
struct KindEntry {
    Kind kind;
    std::string_view name;
    bool labelled;
};

constexpr KindEntry kKinds[] = {
    {Kind::Any, "Any", false},
    {Kind::AnyLabel, "AnyLabel", true},
    {Kind::App, "App", false},
    {Kind::Window, "Window", true},
    {Kind::Webview, "Webview", true},
    {Kind::WebviewWindow, "WebviewWindow", true},
};

// The search result is dereferenced without a check, so every Kind passed in must have a row in
// kKinds.
const KindEntry& entry_of(Kind kind)
{
    return *std::find_if(
        std::begin(kKinds), std::end(kKinds), [kind](const KindEntry& entry) { return entry.kind == kind; });
}

bool is_name_symbol(char32_t code_point)
{
    return code_point == '-' || code_point == '/' || code_point == ':' || code_point == '_';
}

// Labels are compared even for unlabelled kinds. For those, addressee_from_json always leaves the
// label empty.
bool same_label(const EventAddressee& listener, const EventAddressee& addressee)
{
    return listener.label == addressee.label;
}

// Builds a JavaScript array literal. {3, 7} gives "[3,7]" and an empty list gives "[]".
std::string id_array(const std::vector<uint32_t>& ids)
{
    std::string array = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            array += ',';
        array += std::to_string(ids[i]);
    }
    array += ']';
    return array;
}

} // namespace

Result<void> validate_event_name(std::string_view name)
{
    // Walks the name one UTF-8 code point at a time. A malformed sequence, or any code point that
    // is neither a letter, a digit nor one of the four symbols, rejects the whole name. An empty
    // name passes, because the loop never runs.
    for (size_t position = 0; position < name.size();) {
        const Utf8Step step = decode_utf8(name.substr(position));
        if (!step.well_formed || !(is_letter_or_digit(step.code_point) || is_name_symbol(step.code_point)))
            return make_error(
                "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
        position += step.length;
    }
    return {};
}

json addressee_to_json(const EventAddressee& addressee)
{
    const KindEntry& entry = entry_of(addressee.kind);
    // Window "main" gives {"kind":"Window","label":"main"}. App gives only {"kind":"App"}, because
    // unlabelled kinds drop their label.
    json value {{"kind", entry.name}};
    if (entry.labelled)
        value["label"] = addressee.label;
    return value;
}

Result<EventAddressee> addressee_from_json(const json& value)
{
    if (!value.is_object())
        return make_error(
            "invalid type " + std::string(value.type_name()) + ", expected an object with a kind");
    auto kind = value.find("kind");
    if (kind == value.end())
        return make_error("missing field `kind`");
    if (!kind->is_string())
        return make_error(
            "invalid type " + std::string(kind->type_name()) + " for `kind`, expected a string");
    // Kind names match exactly and case-sensitively, so "window" is an unknown variant.
    const auto& name = kind->get_ref<const std::string&>();
    const auto* entry = std::find_if(
        std::begin(kKinds), std::end(kKinds), [&](const KindEntry& known) { return known.name == name; });
    if (entry == std::end(kKinds))
        return make_error("unknown variant `" + name
            + "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
    // Unlabelled kinds ignore any "label" field that is present and get an empty label.
    if (!entry->labelled)
        return EventAddressee {entry->kind, {}};
    auto label = value.find("label");
    if (label == value.end())
        return make_error("missing field `label`");
    if (!label->is_string())
        return make_error(
            "invalid type " + std::string(label->type_name()) + " for `label`, expected a string");
    return EventAddressee {entry->kind, label->get<std::string>()};
}

EventTargets EventTargets::everything()
{
    return EventTargets {};
}

EventTargets EventTargets::to(EventAddressee addressee)
{
    EventTargets targets;
    targets.m_mode = Mode::Addressee;
    targets.m_addressee = std::move(addressee);
    return targets;
}

// This mode reaches only Window and WebviewWindow listeners with this label, plus Any listeners
// through the first test in reaches.
EventTargets EventTargets::window_events(std::string window_label)
{
    EventTargets targets;
    targets.m_mode = Mode::WindowEvents;
    targets.m_addressee = EventAddressee::window(std::move(window_label));
    return targets;
}

// Worked cases for addressee Window "main": listeners AnyLabel "main" and Window "main" are
// reached, but Webview "main" and Window "other" are not. Addressee AnyLabel "x" reaches every
// non-App listener labelled "x", whatever its kind. Addressee App reaches only App listeners,
// besides the Any listeners caught first.
bool EventTargets::reaches(const EventAddressee& listener) const
{
    if (listener.kind == Kind::Any || m_mode == Mode::Everything)
        return true;
    if (m_mode == Mode::WindowEvents)
        return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow)
            && same_label(listener, m_addressee);
    switch (m_addressee.kind) {
    case Kind::Any:
        return true;
    case Kind::App:
        return listener.kind == Kind::App;
    case Kind::AnyLabel:
        return listener.kind != Kind::App && same_label(listener, m_addressee);
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
        return (listener.kind == Kind::AnyLabel || listener.kind == m_addressee.kind)
            && same_label(listener, m_addressee);
    }
    // Reached only for a kind value outside the switch's cases.
    return false;
}

void ListenerRegistry::add(std::string_view webview_label, std::string_view event, PageListener listener)
{
    std::lock_guard lock(m_mutex);
    // Both map levels are created on first use. Neither duplicate ids nor duplicate listeners are
    // checked.
    auto webview = m_webviews.try_emplace(std::string(webview_label)).first;
    auto name = webview->second.try_emplace(std::string(event)).first;
    name->second.push_back(std::move(listener));
}

// The id is searched under the event in every web view. Emptied event lists and web views are then
// erased, so deliveries never walks empty entries.
void ListenerRegistry::remove(std::string_view event, uint32_t id)
{
    std::lock_guard lock(m_mutex);
    for (auto webview = m_webviews.begin(); webview != m_webviews.end();) {
        auto& names = webview->second;
        if (auto name = names.find(event); name != names.end()) {
            std::erase_if(name->second, [id](const PageListener& listener) { return listener.id == id; });
            if (name->second.empty())
                names.erase(name);
        }
        webview = names.empty() ? m_webviews.erase(webview) : std::next(webview);
    }
}

// Gives one Delivery per web view that has at least one reached listener, with its ids in the
// order they were added.
std::vector<ListenerRegistry::Delivery> ListenerRegistry::deliveries(
    std::string_view event, const EventTargets& targets) const
{
    std::vector<Delivery> deliveries;
    std::lock_guard lock(m_mutex);
    for (const auto& [label, names] : m_webviews) {
        auto name = names.find(event);
        if (name == names.end())
            continue;
        Delivery delivery {label, {}};
        for (const auto& listener : name->second)
            if (targets.reaches(listener.target))
                delivery.ids.push_back(listener.id);
        if (!delivery.ids.empty())
            deliveries.push_back(std::move(delivery));
    }
    return deliveries;
}

// Needs an exact match of kind and label, in any web view. The routing rules of reaches are not
// applied here.
bool ListenerRegistry::has_listener(std::string_view event, const EventAddressee& target) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [label, names] : m_webviews) {
        auto name = names.find(event);
        if (name == names.end())
            continue;
        for (const auto& listener : name->second)
            if (listener.target == target)
                return true;
    }
    return false;
}

EventHub::EventHub(std::shared_ptr<BridgeHost> host)
    : m_host(std::move(host))
{
}

// Relaxed order is enough because only uniqueness matters. Page and application listeners draw
// from this one counter.
uint32_t EventHub::next_event_id()
{
    return m_next_id.fetch_add(1, std::memory_order_relaxed);
}

Result<uint32_t> EventHub::listen(
    std::string_view webview_label, std::string_view event, const EventAddressee& target, uint32_t handler)
{
    // The listener is recorded only after the name is valid and the host has accepted the script.
    // So a failure at any step leaves no registry entry.
    if (auto valid = validate_event_name(event); !valid)
        return valid.error();
    uint32_t id = next_event_id();
    auto script = listen_script(event, id, target, handler);
    if (!script)
        return script.error();
    if (auto accepted = m_host->evaluate_script_checked(webview_label, std::move(*script)); !accepted)
        return accepted.error();
    m_registry.add(webview_label, event, PageListener {id, target});
    return id;
}

void EventHub::unlisten(std::string_view event, uint32_t event_id)
{
    m_registry.remove(event, event_id);
}

bool EventHub::has_page_listener(std::string_view event, const EventAddressee& target) const
{
    return m_registry.has_listener(event, target);
}

uint32_t EventHub::listen_app(std::string event, EventAddressee target, AppListener listener)
{
    uint32_t id = next_event_id();
    std::lock_guard lock(m_own_mutex);
    // The callback is held by a shared pointer, so emit can keep calling its copy after
    // unlisten_app has removed the entry.
    m_own.push_back(OwnListener {
        id, std::move(event), std::move(target), std::make_shared<const AppListener>(std::move(listener))});
    return id;
}

void EventHub::unlisten_app(uint32_t event_id)
{
    std::lock_guard lock(m_own_mutex);
    std::erase_if(m_own, [event_id](const OwnListener& own) { return own.id == event_id; });
}

Result<void> EventHub::emit(
    std::string_view event, const json& payload, const EventTargets& targets, Evaluation evaluation)
{
    if (auto valid = validate_event_name(event); !valid)
        return valid.error();
    auto payload_json = to_json_text(payload);
    if (!payload_json)
        return payload_json.error();

    // In checked mode the first failure is kept while later web views are still tried. Posted
    // evaluation reports no failures at all.
    Result<void> outcome;
    for (const auto& delivery : m_registry.deliveries(event, targets)) {
        std::string script = emit_script(event, *payload_json, delivery.ids);
        if (evaluation == Evaluation::Posted) {
            m_host->evaluate_script(delivery.webview_label, std::move(script));
            continue;
        }
        auto accepted = m_host->evaluate_script_checked(delivery.webview_label, std::move(script));
        if (!accepted && outcome)
            outcome = accepted;
    }

    // Called outside the lock: a listener may listen or emit in turn.
    std::vector<std::pair<uint32_t, std::shared_ptr<const AppListener>>> reached;
    {
        std::lock_guard lock(m_own_mutex);
        for (const auto& own : m_own)
            if (own.event == event && targets.reaches(own.target))
                reached.emplace_back(own.id, own.listener);
    }
    // Application listeners run after every page script has been handed to the host. Each gets the
    // serialised payload text and its own listener id.
    for (const auto& [id, listener] : reached)
        (*listener)(Event {std::string(event), *payload_json, id});
    return outcome;
}

// Each value is serialised separately. The first that fails ends the build, and nothing is filled.
Result<std::string> listen_script(
    std::string_view event, uint32_t event_id, const EventAddressee& target, uint32_t handler)
{
    auto store = template_value("__TEMPLATE_listeners_object_name__", json(kListenersObjectName));
    auto name = template_value("__TEMPLATE_event_name__", json(std::string(event)));
    auto id = template_value("__TEMPLATE_event_id__", json(event_id));
    auto record_target = template_value("__TEMPLATE_target__", addressee_to_json(target));
    auto handler_id = template_value("__TEMPLATE_handler_id__", json(handler));
    for (const auto* value : {&store, &name, &id, &record_target, &handler_id})
        if (!*value)
            return value->error();
    return fill_template(js::listen_js, {*store, *name, *id, *record_target, *handler_id});
}

std::string emit_script(
    std::string_view event, std::string_view payload_json, const std::vector<uint32_t>& ids)
{
    // The function's name is a fixed ASCII text.
    auto function = template_value("__TEMPLATE_listeners_function_name__", json(kListenersFunctionName));
    // The name, payload and ids are inserted unquoted. This depends on emit having validated the
    // name, on the payload being JSON text from to_json_text, and on id_array producing only
    // digits, commas and brackets.
    return fill_template(js::emit_js,
        {
            std::move(*function),
            raw_text("__RAW_event_name__", std::string(event)),
            raw_text("__RAW_payload__", std::string(payload_json)),
            raw_text("__RAW_ids__", id_array(ids)),
        });
}

} // namespace tw::bridge
