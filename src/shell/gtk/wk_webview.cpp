/*
 * Builds and hosts one WebKitGTK web view, with a private Impl whose address is the user data of
 * most of its signal handlers. The constructor sets up a user content manager holding the IPC
 * object script and the caller's scripts, the engine settings, the scheme handlers and the signal
 * handlers; the destructor detaches the handlers that carry the Impl before it is freed. Engine
 * events are forwarded to shell::WebViewCore: navigation checks, load commits and finishes, script
 * messages, extra mouse buttons, file drags and web-process termination. The core acts back on the
 * view through three callables given when the Impl is built.
 */
#include "shell/gtk/wk_webview.h"

#include <chrono>
#include <string>
#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/glib_timeout.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/wk_context.h"
#include "shell/gtk/wk_dialogs.h"
#include "shell/gtk/wk_drag.h"
#include "shell/gtk/wk_input_method.h"
#include "shell/web_view_core.h"
#include "shell/webview_scripts.h"
#include "support/schemes.h"

namespace tw::gtk {
namespace {

using UserScriptPtr = GlibPtr<WebKitUserScript, webkit_user_script_unref>;

// Copies the button, time, position and modifier state into the core's event type; Alt is read
// from GDK_MOD1_MASK, and Meta and Super together make one flag.
shell::ExtraButtonEvent extra_button_event(const GdkEventButton& event)
{
    auto state = event.state;
    return {event.button, event.time, event.x, event.y, (state & GDK_CONTROL_MASK) != 0,
        (state & GDK_SHIFT_MASK) != 0, (state & GDK_MOD1_MASK) != 0,
        (state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0};
}

} // namespace

struct ShellWebView::Impl {
    // The three callables let the core run a script, reload the view and start reload_timer. They
    // capture `this` and read `view` only when called, so they depend on the Impl staying at one
    // address, which the unique_ptr in ShellWebView provides.
    Impl(std::string label_, shell::WebViewHandlers handlers)
        : label(std::move(label_))
        , core(std::move(handlers),
              {[this](std::string script, shell::ScriptQueue::Done done) {
                   run_script(std::move(script), std::move(done));
               },
                  [this] { webkit_web_view_reload(view.get()); },
                  [this](shell::ReloadClock::duration delay, std::function<void()> fire) {
                      // duration_cast truncates toward zero, so any fraction of a millisecond in
                      // the core's delay is dropped before the timer starts.
                      reload_timer.start(
                          std::chrono::duration_cast<std::chrono::milliseconds>(delay), std::move(fire));
                  }})
    {
    }

    std::string label;
    shell::WebViewCore core;
    // Holds the user scripts and the IPC message channel; the view is created with it.
    GObjectPtr<WebKitUserContentManager> content_manager;
    // After the floating reference is sunk, this is the only reference the Impl holds to the view.
    GObjectPtr<WebKitWebView> view;
    std::unique_ptr<InputMethodClickGuard> input_method;
    std::unique_ptr<FileDrags> file_drags;
    // Overwritten only by single presses of button 1; other buttons and double presses leave it
    // unchanged.
    PointerPress last_press;
    TimeoutSource reload_timer; // a reload waiting out its back-off

    void run_script(std::string script, shell::ScriptQueue::Done done);
    std::string current_uri() const;
    void on_load_changed(WebKitLoadEvent event);
    void view_origin(int& x, int& y) const;

    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
};

ShellWebView::ShellWebView(std::string label, const config::WindowSpec& definition,
    std::vector<std::string> init_scripts, shell::WebViewHandlers handlers)
    : m_impl(std::make_unique<Impl>(std::move(label), std::move(handlers)))
{
    Impl* impl = m_impl.get();
    impl->content_manager = adopt(webkit_user_content_manager_new());
    // The IPC object script goes in front of the caller's scripts, so it is added to the content
    // manager first; empty sources are skipped by the loop below.
    init_scripts.insert(init_scripts.begin(), shell::ipc_object_script());
    for (const auto& source : init_scripts) {
        if (source.empty())
            continue;
        UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(impl->content_manager.get(), script.get());
    }
    const std::string channel(kIpcChannel);
    // The detailed signal name restricts on_script_message to messages posted on kIpcChannel.
    g_signal_connect(impl->content_manager.get(), ("script-message-received::" + channel).c_str(),
        G_CALLBACK(Impl::on_script_message), impl);
    webkit_user_content_manager_register_script_message_handler(impl->content_manager.get(), channel.c_str());

    auto settings
        = adopt(webkit_settings_new_with_settings("enable-javascript", !definition.javascriptDisabled,
            "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
            "enable-tabs-to-links", TRUE, "javascript-can-open-windows-automatically", FALSE, nullptr));
    // With shared compositing off, this view never uses hardware acceleration.
    if (shared_compositing() == shell::Compositing::Off)
        webkit_settings_set_hardware_acceleration_policy(
            settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // A new widget's reference is floating: sunk, it is our one reference.
    impl->view = adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(),
            "user-content-manager", impl->content_manager.get(), "settings", settings.get(), nullptr))));
    WebKitWebView* view = impl->view.get();
    // The handlers point into `core`, so the destructor clears them before the Impl is destroyed.
    set_scheme_handlers(view, &impl->core.handlers());

    g_signal_connect(view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), impl);
    // No new windows.
    g_signal_connect(view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
        impl);
    g_signal_connect(view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
            static_cast<Impl*>(self)->core.terminated();
        }),
        impl);
    // Ahead of the input method's guard, which may hold a press back: the
    // window-move press and the extra buttons are seen as they come.
    g_signal_connect(view, "button-press-event", G_CALLBACK(Impl::on_button_press), impl);
    g_signal_connect(view, "button-release-event", G_CALLBACK(Impl::on_button_release), impl);
    impl->input_method = std::make_unique<InputMethodClickGuard>(view);
    connect_dialogs(view, impl);
    // Without drag and drop enabled, file_drags stays null and the view gets no drag handling from
    // it.
    if (definition.dragDropEnabled) {
        impl->file_drags = std::make_unique<FileDrags>(
            GTK_WIDGET(view), [impl](const shell::DragReport& report) { impl->core.file_drag(report); });
    }
    // Failed loads are reported nowhere: no error page replaces the view.
    g_signal_connect(view, "load-failed",
        G_CALLBACK(
            +[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) -> gboolean { return TRUE; }),
        nullptr);
    g_signal_connect(view, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            static_cast<Impl*>(self)->on_load_changed(event);
        }),
        impl);
}

// Order matters. FileDrags goes first because its callback captures the Impl. Next, the handlers
// carrying the Impl are detached from the view and the content manager, so no signal reaches a
// freed Impl. Finally, the scheme handlers that point at `core` are cleared.
ShellWebView::~ShellWebView()
{
    Impl* impl = m_impl.get();
    impl->file_drags.reset();
    g_signal_handlers_disconnect_by_data(impl->view.get(), impl);
    g_signal_handlers_disconnect_by_data(impl->content_manager.get(), impl);
    set_scheme_handlers(impl->view.get(), nullptr);
}

GtkWidget* ShellWebView::widget() const
{
    return GTK_WIDGET(m_impl->view.get());
}

WebKitWebView* ShellWebView::view() const
{
    return m_impl->view.get();
}

const std::string& ShellWebView::label() const
{
    return m_impl->label;
}

// The reference is valid as long as this ShellWebView exists.
const PointerPress& ShellWebView::last_press() const
{
    return m_impl->last_press;
}

void ShellWebView::load(const std::string& url)
{
    webkit_web_view_load_uri(m_impl->view.get(), url.c_str());
}

void ShellWebView::evaluate_script(std::string script, std::function<void(Result<void>)> done)
{
    // The core holds scripts until the first commit and later hands each one to run_script.
    m_impl->core.evaluate(std::move(script), std::move(done));
}

// The C callback receives only a pointer, so `done` is moved to the heap. The callback takes it
// back into a unique_ptr, which frees it after the call; it is null when no `done` was given.
// Whatever value the script produced is discarded: only success or the engine's error message is
// reported.
void ShellWebView::Impl::run_script(std::string script, shell::ScriptQueue::Done done)
{
    auto* callback = done ? new shell::ScriptQueue::Done(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(
        view.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            ErrorOut error;
            auto value = adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            std::unique_ptr<shell::ScriptQueue::Done> owned(static_cast<shell::ScriptQueue::Done*>(data));
            if (owned) {
                if (error)
                    (*owned)(make_error(error.message()));
                else
                    (*owned)(Result<void> {});
            }
        },
        callback);
}

void ShellWebView::Impl::on_load_changed(WebKitLoadEvent event)
{
    // Only the commit and finish events reach the core, each with the view's current URI, or an
    // empty string when the engine has none.
    if (event == WEBKIT_LOAD_COMMITTED)
        core.committed(current_uri());
    else if (event == WEBKIT_LOAD_FINISHED)
        core.finished(current_uri());
}

std::string ShellWebView::Impl::current_uri() const
{
    const char* uri = webkit_web_view_get_uri(view.get());
    return uri ? uri : "";
}

// Handles navigations, new windows and responses itself and returns TRUE for them. Any other
// decision type returns FALSE and is left to the engine's default handling.
gboolean ShellWebView::Impl::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto* impl = static_cast<Impl*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(navigation));
        // A navigation with no request or no URI is allowed; the core is consulted only when there
        // is a URI to check.
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && !impl->core.navigation_allowed(uri))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The create signal is also connected to return no widget, so new windows are refused on both
    // paths.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Undisplayable responses are neither shown nor downloaded and the
        // page stays as it is. This engine would turn "use" into a download
        // left half-open (the page's timers stop), so the response is dropped.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    }
    return FALSE;
}

gboolean ShellWebView::Impl::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self)
{
    auto* impl = static_cast<Impl*>(self);
    // Root coordinates are stored because the window move started from this press works in screen
    // space.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS)
        impl->last_press = PointerPress {1, event->x_root, event->y_root, event->time};
    // Primary presses are recorded above and still return FALSE here, so the page receives them as
    // well.
    if (!shell::ExtraButtons::handles(event->button))
        return FALSE; // the page gets the press as usual
    // The toolkit reports a double click as a second press followed by a
    // double-press event; only the plain presses are the page's mousedowns,
    // and they are counted as a browser counts them.
    if (event->type == GDK_BUTTON_PRESS) {
        // 400 and 5 are only starting values. The toolkit's double-click time in milliseconds and
        // distance in pixels are read over them and passed to the core with the view's screen
        // origin.
        int interval = 400, distance = 5;
        g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &interval,
            "gtk-double-click-distance", &distance, nullptr);
        int x = 0, y = 0;
        impl->view_origin(x, y);
        impl->core.extra_button_pressed(extra_button_event(*event),
            {static_cast<uint32_t>(interval), static_cast<double>(distance)}, x, y);
    }
    // TRUE also consumes the double- and triple-press events for these buttons, and no handler
    // connected later sees any of them.
    return TRUE; // the engine's own handling would not turn these into page events
}

gboolean ShellWebView::Impl::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self)
{
    // Releases of buttons the core does not handle continue to the engine. Releases do not update
    // last_press.
    if (!shell::ExtraButtons::handles(event->button))
        return FALSE;
    auto* impl = static_cast<Impl*>(self);
    int x = 0, y = 0;
    impl->view_origin(x, y);
    impl->core.extra_button_released(extra_button_event(*event), x, y);
    return TRUE;
}

void ShellWebView::Impl::view_origin(int& x, int& y) const
{
    // If the widget has no GdkWindow yet, x and y keep the zeros the callers set.
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view.get())))
        gdk_window_get_origin(window, &x, &y);
}

void ShellWebView::Impl::on_script_message(
    WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto* impl = static_cast<Impl*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Non-string values are dropped here and never reach the core.
    if (!jsc_value_is_string(value))
        return; // only string messages are passed on
    // The length is known without converting the text.
    auto length = adopt(jsc_value_object_get_property(value, "length"));
    if (!length || !jsc_value_is_number(length.get()))
        return;
    // The text is converted only if the core calls this lambda; a null conversion yields an empty
    // string.
    impl->core.script_message(jsc_value_to_double(length.get()), [value]() -> std::string {
        GCharPtr text(jsc_value_to_string(value));
        return text ? text.get() : "";
    });
}

} // namespace tw::gtk
