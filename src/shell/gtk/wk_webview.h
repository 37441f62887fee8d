#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/window_spec.h"
#include "shell/click_count.h"
#include "shell/gtk/glib_timeout.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/wk_input_method.h"
#include "shell/reload_backoff.h"
#include "shell/render_mode.h"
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

// The engine context shared by every web view of the process: one
// persistent data store, the application's two URL schemes and the
// build's trusted loopback certificate, if any.
class WebContext {
public:
    static WebContext& shared();
    WebKitWebContext* get() const { return m_context.get(); }
    // Decided once, from what the machine has, before the first web view.
    shell::Compositing compositing() const { return m_compositing; }

private:
    WebContext();
    GObjectPtr<WebKitWebContext> m_context;
    shell::Compositing m_compositing;
};

// One web view: the engine's WebKitWebView plus the hosting rules around it.
class ShellWebView {
public:
    ShellWebView(std::string label, const config::WindowSpec& definition,
        std::vector<std::string> init_scripts, shell::WebViewHandlers handlers);
    ~ShellWebView();
    ShellWebView(const ShellWebView&) = delete;
    ShellWebView& operator=(const ShellWebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }
    WebKitWebView* view() const { return m_view.get(); }
    const std::string& label() const { return m_label; }

    void load(const std::string& url);

    // Evaluates `script` in the top-level document. Before the first page
    // has committed, scripts are held and run in order at that commit.
    // `done` (optional) learns whether the engine accepted the script.
    void evaluate_script(std::string script, std::function<void(Result<void>)> done = {});

    // The web view that owns an engine view, or null when it is gone.
    static ShellWebView* from_view(WebKitWebView* view);

    const shell::WebViewHandlers& handlers() const { return m_handlers; }
    const PointerPress& last_press() const { return m_last_press; }

private:
    struct PendingScript {
        std::string script;
        std::function<void(Result<void>)> done;
    };

    void run_script(PendingScript pending);
    std::string current_uri() const;
    void on_load_changed(WebKitLoadEvent event);

    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
    void dispatch_extra_button(const char* type, const GdkEventButton& event);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
    static void on_drag_data_received(
        GtkWidget*, GdkDragContext*, int x, int y, GtkSelectionData*, guint info, guint time, gpointer);
    void report_drag(shell::DragReport::Kind kind, std::vector<std::string> paths, int x, int y);
    void decide_drag(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data);

    // The drag over the web view, while one is. A drag that carries files
    // from another program is the shell's; every other drag is the page's and
    // the engine handles it as in a plain web view. Which one a drag is shows
    // only in its data, so the first move of a drag that offers a URI list
    // asks for the list before anything else sees the drag.
    enum class DragOwner { None, Deciding, Shell, Page };
    enum class DragAwaits { Nothing, Enter, Drop };
    struct DragState {
        GdkDragContext* context = nullptr; // compared only, never dereferenced
        DragOwner owner = DragOwner::None;
        DragAwaits awaits = DragAwaits::Nothing;
        bool leave_pending = false;
        int x = 0;
        int y = 0;
        guint time = 0;
    };
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);

    std::string m_label;
    shell::WebViewHandlers m_handlers;
    GObjectPtr<WebKitUserContentManager> m_content_manager;
    GObjectPtr<WebKitWebView> m_view;
    std::unique_ptr<InputMethodClickGuard> m_input_method;
    PointerPress m_last_press;
    shell::ClickCounter m_extra_clicks;
    DragState m_drag;
    bool m_committed = false;
    std::vector<PendingScript> m_pending_scripts;
    shell::ReloadBackoff m_reload_backoff;
    TimeoutSource m_reload_timer; // a reload waiting out its back-off
};

} // namespace tw::gtk
