/*
 * Turns what a window system reports into the application's built-in events on a shared event hub.
 * WindowEventSink decides each event's name, payload and addressees; WindowChanges keeps the last
 * reported window state and passes only real changes to its sink. Reports that reach WindowChanges
 * before opened() are dropped, so a backend must call opened() first. Every emission's result is
 * discarded.
 */
#include "shell/window_events.h"

#include <utility>

namespace tw::shell {
namespace {

namespace events = bridge::builtin_events;

} // namespace

WindowEventSink::WindowEventSink(std::shared_ptr<bridge::EventHub> events, std::string label)
    : m_events(std::move(events))
    , m_label(std::move(label))
{
}

// Creation goes to every listener, while the other window events go only to this window's
// addressees through emit_window_event().
void WindowEventSink::opened(std::string_view webview_label) const
{
    // Built-in names and payloads are always valid.
    (void)m_events->emit(
        events::kWindowCreated, events::label_payload(m_label), bridge::EventTargets::everything());
    (void)m_events->emit(
        events::kWebviewCreated, events::label_payload(webview_label), bridge::EventTargets::everything());
}

bool WindowEventSink::close_requested() const
{
    // Whether a page listener addressed to this window exists is checked here, but the event is
    // emitted either way. The result is true (go on closing) only when there is no such listener.
    bool keep_open
        = m_events->has_page_listener(events::kCloseRequested, bridge::EventAddressee::window(m_label));
    emit_window_event(events::kCloseRequested, nullptr);
    return !keep_open;
}

void WindowEventSink::resized(int width, int height, double scale) const
{
    emit_window_event(events::kResize, events::size_payload(width, height, scale));
}

void WindowEventSink::moved(int x, int y, double scale) const
{
    emit_window_event(events::kMove, events::position_payload(x, y, scale));
}

void WindowEventSink::focused() const
{
    emit_window_event(events::kFocus, nullptr);
}

void WindowEventSink::blurred() const
{
    emit_window_event(events::kBlur, nullptr);
}

void WindowEventSink::scale_changed(double scale, int width, int height) const
{
    emit_window_event(events::kScaleChange, events::scale_change_payload(scale, width, height));
}

void WindowEventSink::theme_changed(events::Theme theme) const
{
    emit_window_event(events::kThemeChanged, events::theme_name(theme));
}

void WindowEventSink::destroyed() const
{
    emit_window_event(events::kDestroyed, nullptr);
}

void WindowEventSink::file_drag(const DragReport& report) const
{
    // Maps each report kind to its drag stage. A kind missing from the table would emit nothing,
    // because the loop would end without a match.
    static constexpr std::pair<DragReport::Kind, events::DragStage> kStages[] = {
        {DragReport::Kind::Enter, events::DragStage::Enter},
        {DragReport::Kind::Over, events::DragStage::Over},
        {DragReport::Kind::Drop, events::DragStage::Drop},
        {DragReport::Kind::Leave, events::DragStage::Leave},
    };
    for (const auto& [kind, stage] : kStages) {
        if (kind != report.kind)
            continue;
        auto event = events::drag_event(stage, report.paths, report.x, report.y, report.scale);
        // The window and its web view are one: whatever listens by this label hears it.
        (void)m_events->emit(
            event.name, event.payload, bridge::EventTargets::to(bridge::EventAddressee::any_label(m_label)));
        return;
    }
}

// Addresses the event to this window's label in the hub's window-events form, unlike the any-label
// targets used for drags.
void WindowEventSink::emit_window_event(std::string_view event, const nlohmann::json& payload) const
{
    (void)m_events->emit(event, payload, bridge::EventTargets::window_events(m_label));
}

WindowChanges::WindowChanges(std::shared_ptr<const WindowEventSink> sink)
    : m_sink(std::move(sink))
{
}

// The initial state becomes the baseline for later comparisons, so a first configure that repeats
// it emits nothing.
void WindowChanges::opened(std::string_view webview_label, const State& initial)
{
    m_state = initial;
    m_sink->opened(webview_label);
}

void WindowChanges::configured(int width, int height, int x, int y)
{
    // Before opened() there is no baseline, and every report is ignored.
    if (!m_state)
        return;
    // Size and position are compared separately. For example, with a stored state of 800x600 at
    // (10,20), configure(800,600,30,20) emits only moved(30,20,scale).
    if (m_state->width != width || m_state->height != height) {
        m_state->width = width;
        m_state->height = height;
        m_sink->resized(width, height, m_state->scale);
    }
    if (m_state->x != x || m_state->y != y) {
        m_state->x = x;
        m_state->y = y;
        m_sink->moved(x, y, m_state->scale);
    }
}

// Only the scale is compared and stored. The width and height are passed through into the payload
// but are not saved into the state.
void WindowChanges::scale_reported(double scale, int width, int height)
{
    if (!m_state || m_state->scale == scale)
        return;
    m_state->scale = scale;
    m_sink->scale_changed(scale, width, height);
}

// A repeated theme report emits nothing.
void WindowChanges::theme_reported(events::Theme theme)
{
    if (!m_state || m_state->theme == theme)
        return;
    m_state->theme = theme;
    m_sink->theme_changed(theme);
}

} // namespace tw::shell
