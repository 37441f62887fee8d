#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace tw::bridge {

// What the bridge needs from the platform's windows and web views. The
// platform layer implements it; the bridge calls it from the main thread
// (request handling) and from task-pool threads (commands, late answers).
// Labels name windows and web views as in their definitions.
class BridgeHost {
public:
    virtual ~BridgeHost() = default;

    // Whether a live web view has this label. Main thread only: request
    // handlers ask before they decode anything.
    virtual bool has_webview(std::string_view webview_label) const = 0;

    // Any thread; returns at once. The host runs the script on the main thread
    // in the web view's top-level document, holding scripts given before the
    // first navigation commits and running them, in order, at that commit.
    // A web view that is gone, or a failing script, is ignored.
    virtual void evaluate_script(std::string_view webview_label, std::string script) = 0;

    // Task-pool threads only: the same, but waits until the engine has run the
    // script and says whether it accepted it. A web view that is gone, or one
    // that closes before the script ran, is an error.
    virtual Result<void> evaluate_script_checked(std::string_view webview_label, std::string script) = 0;

    // The commands below are called from task-pool threads. Each marshals to
    // the main thread, waits for the operation there and returns its outcome;
    // an error's text goes back to the page as the command's failure.

    // Starts moving the window with the pointer, from the mouse press that the
    // page has just received (the latest primary press the host saw).
    virtual Result<void> start_dragging(std::string_view window_label) = 0;
    // Maximises the window, or restores it when it is maximised.
    virtual Result<void> toggle_maximize(std::string_view window_label) = 0;
    // Opens the print dialog for the web view's page.
    virtual Result<void> print(std::string_view webview_label) = 0;
    // Sets the web view's page zoom; 1 is the normal size.
    virtual Result<void> set_zoom(std::string_view webview_label, double factor) = 0;
};

} // namespace tw::bridge
