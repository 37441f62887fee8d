/*
 * Builds one WebKit context for the whole process, on the first call to either accessor, together
 * with the compositing choice. The context gets a data manager rooted in the user's data and cache
 * folders, SQLite cookie storage and no proxy. Its two custom schemes are marked secure and
 * CORS-enabled, every download is cancelled, and a built-in certificate may be trusted for
 * loopback hosts. Scheme requests find their handlers through a pointer that set_scheme_handlers
 * stores on each web view under kHandlersKey; a view without one gets an error.
 */
#include "shell/gtk/wk_context.h"

#include <string>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/render_probe.h"
#include "shell/gtk/user_folders.h"
#include "shell/gtk/wk_scheme.h"
#include "shell/trusted_cert.generated.h"
#include "support/schemes.h"

namespace tw::gtk {
namespace {

// The same key is used to store handlers in set_scheme_handlers and to read them back in
// handle_scheme.
constexpr const char* kHandlersKey = "tidewell-shell-handlers";

// is_ipc tells which of the two registered schemes the request came in on, and so which handler
// gets it.
void handle_scheme(WebKitURISchemeRequest* request, bool is_ipc)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const auto* handlers = view
        ? static_cast<const shell::WebViewHandlers*>(g_object_get_data(G_OBJECT(view), kHandlersKey))
        : nullptr;
    // With no view, or no handlers stored on it, the request is finished with an error rather than
    // left pending.
    if (!handlers) {
        // The web view is gone; nobody is waiting for an answer.
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "web view closed"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    if (is_ipc) {
        if (handlers->ipc_request)
            handlers->ipc_request(to_deferred_request(request), make_responder(request));
        return;
    }
    if (handlers->content_request)
        handlers->content_request(to_scheme_request(request), make_responder(request));
}

void trust_build_certificate([[maybe_unused]] WebKitWebContext* context)
{
#ifdef TIDEWELL_HAS_TRUSTED_CERT
    // A length of -1 means the PEM text ends at its terminator; if it can't be parsed, nothing is
    // trusted.
    auto certificate = adopt(g_tls_certificate_new_from_pem(kTrustedCertPem, -1, nullptr));
    if (!certificate)
        return;
    // The certificate is accepted only for these two loopback host names.
    for (const char* host : {"localhost", "127.0.0.1"})
        webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host);
#endif
}

GObjectPtr<WebKitWebContext> make_context()
{
    // The engine's persistent store, kept per user under the bundle identifier.
    std::string data_dir = data_store_dir();
    std::string cache = cache_dir();
    auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // No proxy, whatever the desktop's proxy settings say.
    webkit_website_data_manager_set_network_proxy_settings(
        manager.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    auto owned = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* context = owned.get();

    // The cookie database lives inside the same per-user data folder.
    std::string cookie_file = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
        cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // Kept as std::string so c_str gives terminated names that stay valid through every call
    // below.
    const std::string content_scheme(kContentScheme);
    const std::string ipc_scheme(kIpcScheme);
    // Capture-less lambdas convert to plain function pointers; no user data is needed because
    // handle_scheme finds the handlers on the request's view.
    webkit_web_context_register_uri_scheme(
        context, content_scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer) { handle_scheme(request, false); }, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(
        context, ipc_scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer) { handle_scheme(request, true); }, nullptr, nullptr);
    // The hosted https application may load and fetch both schemes.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Both schemes get the same two registrations.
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
    return owned;
}

struct SharedContext {
    // Members initialise in declaration order, so compositing is chosen before the context is
    // made.
    shell::Compositing compositing = shell::choose_render_mode(probe_render_facts());
    GObjectPtr<WebKitWebContext> context = make_context();
};

SharedContext& shared()
{
    // A function-local static is built once, on the first call, and the language makes that first
    // construction thread-safe.
    static SharedContext context;
    return context;
}

} // namespace

WebKitWebContext* shared_web_context()
{
    return shared().context.get();
}

shell::Compositing shared_compositing()
{
    return shared().compositing;
}

void set_scheme_handlers(WebKitWebView* view, const shell::WebViewHandlers* handlers)
{
    // The const_cast is there only because g_object_set_data takes a non-const pointer;
    // handle_scheme reads it back as const. Passing null makes later requests get the closed
    // error.
    g_object_set_data(G_OBJECT(view), kHandlersKey, const_cast<shell::WebViewHandlers*>(handlers));
}

} // namespace tw::gtk
