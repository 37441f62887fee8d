#include "shell/web_view_core.h"

#include <algorithm>
#include <utility>

namespace tw::shell {

WebViewCore::WebViewCore(WebViewHandlers handlers, Engine engine)
    : m_handlers(std::move(handlers))
    , m_engine(std::move(engine))
    , m_scripts(m_engine.run_script)
    , m_crash_reload(m_engine.reload, m_engine.start_timer)
{
}

void WebViewCore::evaluate(std::string script, ScriptQueue::Done done)
{
    m_scripts.evaluate(std::move(script), std::move(done));
}

void WebViewCore::committed(const std::string& url)
{
    if (m_handlers.document_committed)
        m_handlers.document_committed(url);
    m_scripts.committed();
    if (m_handlers.page_load_started)
        m_handlers.page_load_started(url);
}

void WebViewCore::finished(const std::string& url)
{
    if (m_handlers.page_load_finished)
        m_handlers.page_load_finished(url);
}

void WebViewCore::terminated()
{
    m_crash_reload.terminated(ReloadClock::now());
}

bool WebViewCore::navigation_allowed(const std::string& url) const
{
    // Any site may be shown: only the command groups' hooks could object
    // (none does). Every top-level page gets the bridge, and the access
    // policy refuses its commands.
    return !m_handlers.navigation_allowed || m_handlers.navigation_allowed(url);
}

void WebViewCore::extra_button_pressed(
    const ExtraButtonEvent& event, ClickCounter::Limits limits, int window_x, int window_y)
{
    m_extra_buttons.press(event, limits);
    if (m_scripts.has_committed())
        m_engine.run_script(m_extra_buttons.mousedown_script(event, window_x, window_y), {});
}

void WebViewCore::extra_button_released(const ExtraButtonEvent& event, int window_x, int window_y)
{
    if (m_scripts.has_committed())
        m_engine.run_script(m_extra_buttons.mouseup_script(event, window_x, window_y), {});
}

void WebViewCore::script_message(double units, const std::function<std::string()>& take_text) const
{
    if (!m_handlers.script_message)
        return;
    // Not a number, negative or beyond any real length: the engine's number
    // is used only as a size to charge.
    size_t length = units > 0 ? static_cast<size_t>(std::min(units, 1e15)) : 0;
    m_handlers.script_message(length, take_text);
}

void WebViewCore::file_drag(const DragReport& report) const
{
    if (m_handlers.file_drag)
        m_handlers.file_drag(report);
}

} // namespace tw::shell
