#pragma once

#include <functional>
#include <string>

#include "shell/click_count.h"
#include "shell/extra_buttons.h"
#include "shell/reload_backoff.h"
#include "shell/script_queue.h"
#include "shell/web_view_handlers.h"

namespace tw::shell {

// What one web view does the same whatever engine draws it: the order in
// which a committed page is told to the application, the scripts held until
// the first page, the reload after the content process ends, the back and
// forward buttons as page events, and what a script message costs before it
// is let in. The backend's web view reports its engine's events here and
// gives it the few engine calls it needs. Main thread.
class WebViewCore {
public:
    struct Engine {
        // Evaluates a script in the top-level document now.
        ScriptQueue::Run run_script;
        // Reloads the current page.
        std::function<void()> reload;
        // A one-shot timer, replacing one that has not fired.
        CrashReload::StartTimer start_timer;
    };

    WebViewCore(WebViewHandlers handlers, Engine engine);
    WebViewCore(const WebViewCore&) = delete;
    WebViewCore& operator=(const WebViewCore&) = delete;

    // For the scheme handlers, which find them through the engine's view.
    const WebViewHandlers& handlers() const { return m_handlers; }

    // Runs `script` in the top-level document; held until the first commit.
    void evaluate(std::string script, ScriptQueue::Done done = {});

    // The top-level document committed at `url`: the application learns of
    // the new document first, then the held scripts run, then the load's start.
    void committed(const std::string& url);
    void finished(const std::string& url);
    // The content process ended (a crash, or the system killed it).
    void terminated();
    // Asked for each navigation whose target the engine could read.
    bool navigation_allowed(const std::string& url) const;

    // A plain press (not a toolkit's extra double-press event) or a release
    // of the back or forward button; `window_x`, `window_y` is the web view's
    // origin on the screen. Before the first page there is no page to tell,
    // and a press must not wait to be replayed into whatever page comes.
    void extra_button_pressed(
        const ExtraButtonEvent& event, ClickCounter::Limits limits, int window_x, int window_y);
    void extra_button_released(const ExtraButtonEvent& event, int window_x, int window_y);

    // A string message on the message channel, `units` UTF-16 code units
    // long as the engine reports it (any number, untrusted).
    void script_message(double units, const std::function<std::string()>& take_text) const;
    void file_drag(const DragReport& report) const;

private:
    WebViewHandlers m_handlers;
    Engine m_engine;
    ScriptQueue m_scripts;
    CrashReload m_crash_reload;
    ExtraButtons m_extra_buttons;
};

} // namespace tw::shell
