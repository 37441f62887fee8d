#include "shell/gtk/wk_webview.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/templates.h"
#include "shell/capture_question.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/render_probe.h"
#include "shell/gtk/user_folders.h"
#include "shell/gtk/wk_scheme.h"
#include "shell/trusted_cert.generated.h"
#include "shell/webview_js.h"
#include "support/schemes.h"

namespace tw::gtk {
namespace {

using shell::DragReport;
using UserScriptPtr = GlibPtr<WebKitUserScript, webkit_user_script_unref>;

constexpr const char* kViewKey = "tidewell-shell-webview";

// The web-view layer's own first script: the page-global that hands
// messages to the engine's message channel.
const std::string& ipc_object_script()
{
    static const std::string script = [] {
        auto channel = bridge::template_value("__TEMPLATE_channel__", std::string(kIpcChannel));
        return bridge::fill_template(js::webview_ipc_object_js, {std::move(channel.value())});
    }();
    return script;
}

void handle_scheme(WebKitURISchemeRequest* request, bool is_ipc)
{
    ShellWebView* web_view = ShellWebView::from_view(webkit_uri_scheme_request_get_web_view(request));
    if (!web_view) {
        // The web view is gone; nobody is waiting for an answer.
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "web view closed"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    if (is_ipc) {
        if (const auto& handler = web_view->handlers().ipc_request)
            handler(to_deferred_request(request), make_responder(request));
        return;
    }
    if (const auto& handler = web_view->handlers().content_request)
        handler(to_scheme_request(request), make_responder(request));
}

void trust_build_certificate([[maybe_unused]] WebKitWebContext* context)
{
#ifdef TIDEWELL_HAS_TRUSTED_CERT
    auto certificate = adopt(g_tls_certificate_new_from_pem(kTrustedCertPem, -1, nullptr));
    if (!certificate)
        return;
    for (const char* host : {"localhost", "127.0.0.1"})
        webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host);
#endif
}

// The mouse's back and forward buttons (X11 buttons 8 and 9) reach the page
// as buttons 3 and 4; an uncancelled release then goes back or forward.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

std::string extra_button_script(
    const char* type, int button, const GdkEventButton& event, int click_count, int window_x, int window_y)
{
    auto state = event.state;
    auto flag = [&](const char* placeholder, unsigned mask) {
        return bridge::raw_text(placeholder, (state & mask) ? "true" : "false");
    };
    auto number = [](const char* placeholder, double value) {
        return bridge::raw_text(placeholder, std::to_string(static_cast<long long>(value)));
    };
    std::string_view then = std::string_view(type) != "mouseup" ? "" : button == 3 ? "back" : "forward";
    // Built from plain words and numbers: always valid JSON.
    auto type_value = bridge::template_value("__TEMPLATE_type__", type);
    auto then_value = bridge::template_value("__TEMPLATE_then__", then);
    return bridge::fill_template(js::webview_extra_button_js,
        {number("__RAW_x__", event.x), number("__RAW_y__", event.y), std::move(type_value.value()),
            number("__RAW_detail__", click_count), number("__RAW_window_x__", window_x),
            number("__RAW_window_y__", window_y), number("__RAW_button__", button),
            flag("__RAW_ctrl_key__", GDK_CONTROL_MASK), flag("__RAW_shift_key__", GDK_SHIFT_MASK),
            flag("__RAW_alt_key__", GDK_MOD1_MASK), flag("__RAW_meta_key__", GDK_META_MASK | GDK_SUPER_MASK),
            std::move(then_value.value())});
}

} // namespace

WebContext& WebContext::shared()
{
    static WebContext context;
    return context;
}

WebContext::WebContext()
    : m_compositing(shell::choose_render_mode(probe_render_facts()))
{
    // The engine's persistent store, kept per user under the bundle identifier.
    std::string data_dir = data_store_dir();
    std::string cache = cache_dir();
    auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // No proxy, whatever the desktop's proxy settings say.
    webkit_website_data_manager_set_network_proxy_settings(
        manager.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    m_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* context = m_context.get();

    std::string cookie_file = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
        cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    const std::string content_scheme(kContentScheme);
    const std::string ipc_scheme(kIpcScheme);
    webkit_web_context_register_uri_scheme(
        context, content_scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer) { handle_scheme(request, false); }, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(
        context, ipc_scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer) { handle_scheme(request, true); }, nullptr, nullptr);
    // The hosted https application may load and fetch both schemes.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const std::string* scheme : {&content_scheme, &ipc_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme->c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->c_str());
    }

    // No download handler exists: every download is cancelled.
    g_signal_connect(context, "download-started",
        G_CALLBACK(
            +[](WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }),
        nullptr);

    trust_build_certificate(context);
}

ShellWebView::ShellWebView(std::string label, const config::WindowSpec& definition,
    std::vector<std::string> init_scripts, shell::WebViewHandlers handlers)
    : m_label(std::move(label))
    , m_handlers(std::move(handlers))
{
    m_content_manager = adopt(webkit_user_content_manager_new());
    init_scripts.insert(init_scripts.begin(), ipc_object_script());
    for (const auto& source : init_scripts) {
        if (source.empty())
            continue;
        UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(m_content_manager.get(), script.get());
    }
    const std::string channel(kIpcChannel);
    g_signal_connect(m_content_manager.get(), ("script-message-received::" + channel).c_str(),
        G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(m_content_manager.get(), channel.c_str());

    auto settings
        = adopt(webkit_settings_new_with_settings("enable-javascript", !definition.javascriptDisabled,
            "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
            "enable-tabs-to-links", TRUE, "javascript-can-open-windows-automatically", FALSE, nullptr));
    if (WebContext::shared().compositing() == shell::Compositing::Off)
        webkit_settings_set_hardware_acceleration_policy(
            settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // A new widget's reference is floating: sunk, it is our one reference.
    m_view = adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext::shared().get(),
            "user-content-manager", m_content_manager.get(), "settings", settings.get(), nullptr))));
    g_object_set_data(G_OBJECT(m_view.get()), kViewKey, this);

    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view.get(), "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view.get(), "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_view.get(), "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view.get(), "button-release-event", G_CALLBACK(on_button_release), this);
    m_input_method = std::make_unique<InputMethodClickGuard>(m_view.get());
    g_signal_connect(m_view.get(), "permission-request", G_CALLBACK(on_permission_request), this);
    if (definition.dragDropEnabled) {
        // File drops are the shell's: the page never sees them and no file opens.
        g_signal_connect(m_view.get(), "drag-motion", G_CALLBACK(on_drag_motion), this);
        g_signal_connect(m_view.get(), "drag-leave", G_CALLBACK(on_drag_leave), this);
        g_signal_connect(m_view.get(), "drag-drop", G_CALLBACK(on_drag_drop), this);
        g_signal_connect(m_view.get(), "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    }
    // Failed loads are reported nowhere: no error page replaces the view.
    g_signal_connect(m_view.get(), "load-failed",
        G_CALLBACK(
            +[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) -> gboolean { return TRUE; }),
        nullptr);
    g_signal_connect(m_view.get(), "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            static_cast<ShellWebView*>(self)->on_load_changed(event);
        }),
        this);
}

ShellWebView::~ShellWebView()
{
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_signal_handlers_disconnect_by_data(m_content_manager.get(), this);
    g_idle_remove_by_data(this);
    g_object_set_data(G_OBJECT(m_view.get()), kViewKey, nullptr);
}

ShellWebView* ShellWebView::from_view(WebKitWebView* view)
{
    if (!view)
        return nullptr;
    return static_cast<ShellWebView*>(g_object_get_data(G_OBJECT(view), kViewKey));
}

void ShellWebView::load(const std::string& url)
{
    webkit_web_view_load_uri(m_view.get(), url.c_str());
}

void ShellWebView::evaluate_script(std::string script, std::function<void(Result<void>)> done)
{
    PendingScript pending {std::move(script), std::move(done)};
    if (!m_committed) {
        m_pending_scripts.push_back(std::move(pending));
        return;
    }
    run_script(std::move(pending));
}

void ShellWebView::run_script(PendingScript pending)
{
    auto* done = pending.done ? new std::function<void(Result<void>)>(std::move(pending.done)) : nullptr;
    webkit_web_view_evaluate_javascript(
        m_view.get(), pending.script.data(), static_cast<gssize>(pending.script.size()), nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            ErrorOut error;
            auto value = adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            std::unique_ptr<std::function<void(Result<void>)>> callback(
                static_cast<std::function<void(Result<void>)>*>(data));
            if (callback) {
                if (error)
                    (*callback)(make_error(error.message()));
                else
                    (*callback)(Result<void> {});
            }
        },
        done);
}

void ShellWebView::on_load_changed(WebKitLoadEvent event)
{
    if (event == WEBKIT_LOAD_COMMITTED) {
        if (m_handlers.document_committed)
            m_handlers.document_committed(current_uri());
        if (!m_committed) {
            m_committed = true;
            auto pending = std::move(m_pending_scripts);
            m_pending_scripts.clear();
            for (auto& script : pending)
                run_script(std::move(script));
        }
        if (m_handlers.page_load_started)
            m_handlers.page_load_started(current_uri());
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (m_handlers.page_load_finished)
            m_handlers.page_load_finished(current_uri());
    }
}

std::string ShellWebView::current_uri() const
{
    const char* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}

gboolean ShellWebView::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto* web_view = static_cast<ShellWebView*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Any site may be shown: only the command groups' hooks could object
        // (none does). Every top-level page gets the bridge, and the access
        // policy refuses its commands.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(navigation));
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && web_view->m_handlers.navigation_allowed && !web_view->m_handlers.navigation_allowed(uri))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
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

gboolean ShellWebView::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self)
{
    auto* web_view = static_cast<ShellWebView*>(self);
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS)
        web_view->m_last_press = PointerPress {1, event->x_root, event->y_root, event->time};
    if (event->button != kBackButton && event->button != kForwardButton)
        return FALSE; // the page gets the press as usual
    // The toolkit reports a double click as a second press followed by a
    // double-press event; only the plain presses are the page's mousedowns,
    // and they are counted as a browser counts them.
    if (event->type == GDK_BUTTON_PRESS) {
        int interval = 400, distance = 5;
        g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &interval,
            "gtk-double-click-distance", &distance, nullptr);
        web_view->m_extra_clicks.press(event->button, event->time, event->x, event->y,
            {static_cast<uint32_t>(interval), static_cast<double>(distance)});
        web_view->dispatch_extra_button("mousedown", *event);
    }
    return TRUE; // the engine's own handling would not turn these into page events
}

gboolean ShellWebView::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self)
{
    if (event->button != kBackButton && event->button != kForwardButton)
        return FALSE;
    static_cast<ShellWebView*>(self)->dispatch_extra_button("mouseup", *event);
    return TRUE;
}

void ShellWebView::dispatch_extra_button(const char* type, const GdkEventButton& event)
{
    // Before the first page there is no page to tell, and a press must not
    // wait to be replayed into whatever page comes.
    if (!m_committed)
        return;
    int window_x = 0, window_y = 0;
    if (GdkWindow* window = gtk_widget_get_window(widget()))
        gdk_window_get_origin(window, &window_x, &window_y);
    int button = event.button == kBackButton ? 3 : 4;
    run_script({extra_button_script(type, button, event, m_extra_clicks.current(), window_x, window_y), {}});
}

namespace {

int32_t clamp_to_int32(double value)
{
    if (!(value > INT32_MIN))
        return INT32_MIN;
    if (value >= INT32_MAX)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// The local files among the URIs: a file URI names one only without a host
// or with "localhost"; file://host/etc/passwd is a file of another machine.
std::vector<std::string> paths_from_uri_list(GtkSelectionData* data)
{
    std::vector<std::string> paths;
    GStrvPtr uris(gtk_selection_data_get_uris(data));
    for (gchar** uri = uris.get(); uri && *uri; ++uri) {
        gchar* host = nullptr;
        GCharPtr path {g_filename_from_uri(*uri, &host, nullptr)};
        GCharPtr host_owner {host};
        if (path && (!host || !*host || g_ascii_strcasecmp(host, "localhost") == 0))
            paths.emplace_back(path.get());
    }
    return paths;
}

GdkAtom uri_list_target()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context)
{
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target())
            return true;
    }
    return false;
}

} // namespace

void ShellWebView::report_drag(DragReport::Kind kind, std::vector<std::string> paths, int x, int y)
{
    if (m_handlers.file_drag)
        m_handlers.file_drag(DragReport {kind, std::move(paths), clamp_to_int32(x), clamp_to_int32(y),
            static_cast<double>(gtk_widget_get_scale_factor(widget()))});
}

gboolean ShellWebView::on_drag_motion(
    GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer self)
{
    auto& drag = static_cast<ShellWebView*>(self)->m_drag;
    if (context != drag.context || drag.owner == DragOwner::None) {
        // A new drag, or one that came back after leaving. A drag the page
        // started itself is the page's, whatever it carries; so is one that
        // offers no URI list, which cannot carry files.
        drag = DragState {context};
        bool from_page = gtk_drag_get_source_widget(context) != nullptr;
        drag.owner = from_page || !offers_uri_list(context) ? DragOwner::Page : DragOwner::Deciding;
        if (drag.owner == DragOwner::Deciding) {
            drag.awaits = DragAwaits::Enter;
            gtk_drag_get_data(widget, context, uri_list_target(), time);
        }
    }
    drag.leave_pending = false;
    switch (drag.owner) {
    case DragOwner::Page:
    case DragOwner::None:
        return FALSE; // the engine's, as in a plain web view
    case DragOwner::Deciding:
        // The answer to this move waits for the data.
        drag.x = x;
        drag.y = y;
        drag.time = time;
        return TRUE;
    case DragOwner::Shell:
        drag.x = x;
        drag.y = y;
        static_cast<ShellWebView*>(self)->report_drag(DragReport::Kind::Over, {}, x, y);
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }
    return FALSE;
}

void ShellWebView::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self)
{
    auto* web_view = static_cast<ShellWebView*>(self);
    auto& drag = web_view->m_drag;
    if (context != drag.context || drag.owner == DragOwner::None)
        return;
    bool ours = drag.owner != DragOwner::Page;
    // The toolkit also "leaves" right before a drop; the leave counts only
    // if no drop follows at once.
    drag.leave_pending = true;
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* view = static_cast<ShellWebView*>(data);
            auto& later = view->m_drag;
            if (!later.leave_pending)
                return G_SOURCE_REMOVE;
            bool was_shells = later.owner == DragOwner::Shell;
            later = DragState {};
            if (was_shells)
                view->report_drag(DragReport::Kind::Leave, {}, 0, 0);
            return G_SOURCE_REMOVE;
        },
        web_view);
    if (ours)
        g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean ShellWebView::on_drag_drop(
    GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer self)
{
    auto& drag = static_cast<ShellWebView*>(self)->m_drag;
    if (context != drag.context || drag.owner == DragOwner::Page || drag.owner == DragOwner::None)
        return FALSE;
    drag.leave_pending = false;
    drag.x = x;
    drag.y = y;
    drag.time = time;
    // Still deciding: the data on its way settles the drop too.
    drag.awaits = DragAwaits::Drop;
    if (drag.owner == DragOwner::Shell)
        gtk_drag_get_data(widget, context, uri_list_target(), time);
    return TRUE;
}

void ShellWebView::on_drag_data_received(
    GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* data, guint, guint, gpointer self)
{
    auto* web_view = static_cast<ShellWebView*>(self);
    const auto& drag = web_view->m_drag;
    if (context != drag.context || drag.awaits == DragAwaits::Nothing || drag.owner == DragOwner::Page)
        return; // the engine asked for it
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    web_view->decide_drag(widget, context, data);
}

void ShellWebView::decide_drag(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data)
{
    auto& drag = m_drag;
    guint time = drag.time;
    auto paths = paths_from_uri_list(data);
    DragAwaits awaited = std::exchange(drag.awaits, DragAwaits::Nothing);
    if (drag.owner == DragOwner::Deciding) {
        if (paths.empty()) {
            // No file in it: the page's after all. The engine now sees the
            // drag's latest move as its first.
            drag.owner = DragOwner::Page;
            if (awaited == DragAwaits::Drop) {
                // Dropped before the data came: too late for the page to
                // be asked about it, so nothing is dropped.
                gtk_drag_finish(context, FALSE, FALSE, time);
                drag = DragState {};
                return;
            }
            gboolean handled = FALSE;
            g_signal_emit_by_name(widget, "drag-motion", context, drag.x, drag.y, time, &handled);
            return;
        }
        drag.owner = DragOwner::Shell;
        report_drag(DragReport::Kind::Enter, paths, drag.x, drag.y);
        if (awaited == DragAwaits::Enter)
            gdk_drag_status(context, GDK_ACTION_COPY, time);
    }
    if (awaited == DragAwaits::Drop) {
        report_drag(DragReport::Kind::Drop, std::move(paths), drag.x, drag.y);
        gtk_drag_finish(context, TRUE, FALSE, time);
        drag = DragState {};
    }
}

gboolean ShellWebView::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        return FALSE; // the engine's default
    // The engine would deny silently; the user is asked instead.
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    shell::CaptureRequest what {webkit_user_media_permission_is_for_display_device(media) != FALSE,
        webkit_user_media_permission_is_for_video_device(media) != FALSE,
        webkit_user_media_permission_is_for_audio_device(media) != FALSE};
    const char* question = shell::capture_question(what);
    const char* uri = webkit_web_view_get_uri(view);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question);
    // The question is also the dialog's title, so the window list says what is asked.
    gtk_window_set_title(GTK_WINDOW(dialog), question);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", uri ? uri : "");
    gtk_dialog_add_buttons(
        GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
    // The dialog's handler holds the request until the dialog is gone.
    using PendingRequest = GObjectPtr<WebKitPermissionRequest>;
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* shown, int response, gpointer data) {
            WebKitPermissionRequest* pending = static_cast<PendingRequest*>(data)->get();
            if (response == GTK_RESPONSE_ACCEPT)
                webkit_permission_request_allow(pending);
            else
                webkit_permission_request_deny(pending);
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        new PendingRequest(retain(request)),
        [](gpointer data, GClosure*) { delete static_cast<PendingRequest*>(data); }, GConnectFlags {});
    gtk_widget_show(dialog);
    return TRUE;
}

GtkWidget* ShellWebView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // no new windows
}

gboolean ShellWebView::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer)
{
    // As without a host handler: alert shows nothing, confirm is false,
    // prompt is null.
    // A page that asks before it is left is left all the same: no panel.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default:
        break;
    }
    return TRUE;
}

void ShellWebView::on_web_process_terminated(
    WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self)
{
    auto* web_view = static_cast<ShellWebView*>(self);
    auto delay = web_view->m_reload_backoff.on_terminated(shell::ReloadClock::now());
    if (delay == shell::ReloadClock::duration::zero()) {
        webkit_web_view_reload(view);
        return;
    }
    web_view->m_reload_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(delay),
        [web_view] { webkit_web_view_reload(web_view->view()); });
}

void ShellWebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto* web_view = static_cast<ShellWebView*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return; // only string messages are passed on
    if (!web_view->m_handlers.script_message)
        return;
    // The length is known without converting the text.
    auto length = adopt(jsc_value_object_get_property(value, "length"));
    if (!length || !jsc_value_is_number(length.get()))
        return;
    double units = jsc_value_to_double(length.get());
    web_view->m_handlers.script_message(
        units > 0 ? static_cast<size_t>(std::min(units, 1e15)) : 0, [value]() -> std::string {
            GCharPtr text(jsc_value_to_string(value));
            return text ? text.get() : "";
        });
}

} // namespace tw::gtk
