#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/window_spec.h"
#include "shell/web_view_handlers.h"
#include "support/result.h"

namespace tw::gtk {

// The latest primary-button press in a web view, for moving the window.
struct PointerPress {
    int button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

// One web view: the engine's WebKitWebView plus the hosting rules around it.
class ShellWebView {
public:
    ShellWebView(std::string label, const config::WindowSpec& definition,
        std::vector<std::string> init_scripts, shell::WebViewHandlers handlers);
    ~ShellWebView();
    ShellWebView(const ShellWebView&) = delete;
    ShellWebView& operator=(const ShellWebView&) = delete;

    GtkWidget* widget() const;
    WebKitWebView* view() const;
    const std::string& label() const;

    void load(const std::string& url);

    // Evaluates `script` in the top-level document. Before the first page
    // has committed, scripts are held and run in order at that commit.
    // `done` (optional) learns whether the engine accepted the script.
    void evaluate_script(std::string script, std::function<void(Result<void>)> done = {});

    const PointerPress& last_press() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tw::gtk
