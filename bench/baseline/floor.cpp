// The floor: the least a WebKitGTK host can do to show the hosted application.
// One window, one web view, the two custom schemes answering constants, user
// scripts of a given size, a persistent data store, trust for the loopback
// certificate. Nothing of Tidewell's own code is linked, so whatever the
// program costs beyond this host is ours.
//
// Engine settings that might lower memory without changing what a page can do
// or how it renders are options here, so each can be measured on its own.

#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::bench {
namespace {

// EngineDefault leaves the context's cache model alone, and DocumentViewer is applied to the
// context in run.
enum class CacheModel { EngineDefault, DocumentViewer };
// Off turns off the page cache in the web view's settings, while EngineDefault leaves that setting
// untouched.
enum class PageCache { EngineDefault, Off };

// Filled by parse_options from --name=value arguments. url, cert_path and data_dir count as
// missing while empty, and every other field keeps the default written here unless its option is
// given.
struct Options {
    std::string url;
    std::string cert_path;
    std::string data_dir;
    // One filler user script is added per entry, in this order, so a repeated size adds a second
    // script of that size.
    std::vector<size_t> script_sizes;
    size_t content_bytes = 0; // at least the doctype
    int width = 1200;
    int height = 820;
    CacheModel cache_model = CacheModel::EngineDefault;
    PageCache page_cache = PageCache::EngineDefault;
    bool compositing = true; // false: the engine's hardware acceleration policy "never"
    // A nonzero value gives the web context its own memory-pressure settings, while
    // network_memory_limit_mb goes to the data manager's process-wide settings instead.
    unsigned web_memory_limit_mb = 0; // 0: the engine's default settings
    unsigned network_memory_limit_mb = 0;
    unsigned memory_poll_seconds = 0; // 0: the engine's default interval
};

// main prints this text on any parse failure and exits with status 2.
constexpr const char* kUsage
    = "usage: tidewell_floor --url=URL --cert=PEM --data-dir=DIR [--scripts=N,N,...] [--content-bytes=N]\n"
      "       [--size=WxH] [--cache-model=document-viewer] [--page-cache=off] [--compositing=off]\n"
      "       [--web-memory-limit=MB] [--network-memory-limit=MB] [--memory-poll=SECONDS]\n";

// Accepts only ASCII decimal digits, with no sign, spaces or separators. An empty text yields
// nullopt. For example, "820" accumulates 8, then 82, then 820.
std::optional<unsigned long> parse_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

// Splits on commas, and each piece must pass parse_number. For example, "10,,20" is rejected at
// its empty middle piece, while "10," yields {10} because the loop ends once the rest is empty. An
// empty text gives an empty list.
std::optional<std::vector<size_t>> parse_sizes(std::string_view text)
{
    std::vector<size_t> sizes;
    while (!text.empty()) {
        size_t comma = text.find(',');
        auto number = parse_number(text.substr(0, comma));
        if (!number)
            return std::nullopt;
        sizes.push_back(*number);
        // With no comma left, the last piece was the whole remainder, so the loop stops.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return sizes;
}

// The memory-pressure options: each takes a positive number.
constexpr std::pair<std::string_view, unsigned Options::*> kMemoryOptions[] = {
    {"--web-memory-limit", &Options::web_memory_limit_mb},
    {"--network-memory-limit", &Options::network_memory_limit_mb},
    {"--memory-poll", &Options::memory_poll_seconds},
};

// Maps an option name to the Options field it sets, so one branch in parse_options handles all
// three options. nullptr means the name is not one of them.
unsigned Options::*memory_option(std::string_view name)
{
    for (const auto& [option, field] : kMemoryOptions)
        if (option == name)
            return field;
    return nullptr;
}

// Each argument must contain '='. A repeated option overwrites its earlier value, and any unknown
// name or bad value rejects the whole command line.
std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Only the first '=' splits the argument, so a value such as a URL may itself contain '='.
        size_t equals = argument.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        std::string_view name = argument.substr(0, equals);
        std::string_view value = argument.substr(equals + 1);
        if (name == "--url") {
            options.url = value;
        } else if (name == "--cert") {
            options.cert_path = value;
        } else if (name == "--data-dir") {
            options.data_dir = value;
        } else if (name == "--scripts") {
            auto sizes = parse_sizes(value);
            if (!sizes)
                return std::nullopt;
            options.script_sizes = std::move(*sizes);
        } else if (name == "--content-bytes") {
            auto number = parse_number(value);
            if (!number)
                return std::nullopt;
            options.content_bytes = *number;
        } else if (name == "--size") {
            // For example, "1200x820" gives x = 4, width 1200 and height 820. Without an 'x' the
            // height stays nullopt and the argument is rejected.
            size_t x = value.find('x');
            auto width = parse_number(value.substr(0, x));
            auto height = x == std::string_view::npos ? std::nullopt : parse_number(value.substr(x + 1));
            if (!width || !height)
                return std::nullopt;
            options.width = static_cast<int>(*width);
            options.height = static_cast<int>(*height);
        } else if (name == "--cache-model" && value == "document-viewer") {
            options.cache_model = CacheModel::DocumentViewer;
        } else if (name == "--page-cache" && value == "off") {
            options.page_cache = PageCache::Off;
        } else if (name == "--compositing" && value == "off") {
            options.compositing = false;

        } else if (auto field = memory_option(name)) {
            auto number = parse_number(value);
            if (!number || *number == 0)
                return std::nullopt;
            options.*field = static_cast<unsigned>(*number);
        } else {
            return std::nullopt;
        }
    }
    if (options.url.empty() || options.cert_path.empty() || options.data_dir.empty())
        return std::nullopt;
    return options;
}

// A user script of exactly `size` bytes (at least 9) that does nothing: the
// engine copies, injects and parses it like any other.
std::string filler_script(size_t size)
{
    // The expression statement is followed by a line comment, so the 'x' padding is never
    // executed. For example, size 100 gives 9 + 91 bytes. Sizes below 9 still yield the 9-byte
    // prefix.
    std::string script = "void 0;//";
    if (size > script.size())
        script.append(size - script.size(), 'x');
    return script;
}

// The two schemes answer from constants, on the main thread, at once.
struct Answers {
    // content_body answers every appcontent URI whatever its path. ipc_body answers every ipc
    // request except a preflight.
    std::string content_body;
    std::string ipc_body;
};

// The memory stream wraps body without copying it and has no destroy function, so body must
// outlive the response. Both Answers in run and the static empty string do. The status is always
// 200. A Content-Type header is also passed to set_content_type.
void finish(WebKitURISchemeRequest* request, const std::string& body,
    std::initializer_list<std::pair<const char*, const char*>> headers)
{
    GInputStream* stream
        = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    WebKitURISchemeResponse* response
        = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    // Only this function's reference is dropped, and the stream is left to the response.
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        soup_message_headers_append(soup_headers, name, value);
        if (std::string_view(name) == "Content-Type")
            webkit_uri_scheme_response_set_content_type(response, value);
    }
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Serves the same HTML for any request, with a wildcard CORS origin so any page may read it.
void answer_content(WebKitURISchemeRequest* request, gpointer data)
{
    const auto* answers = static_cast<const Answers*>(data);
    finish(request, answers->content_body,
        {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/html"}});
}

// A CORS preflight (OPTIONS) gets an empty answer that allows any header and exposes
// Shell-Response. Every other method gets the fixed JSON error with Shell-Response set to "error".
void answer_ipc(WebKitURISchemeRequest* request, gpointer data)
{
    const auto* answers = static_cast<const Answers*>(data);
    // Static, so the body the stream points into stays valid after this call returns.
    static const std::string no_body;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
        finish(request, no_body,
            {{"Access-Control-Allow-Headers", "*"}, {"Access-Control-Allow-Origin", "*"},
                {"Access-Control-Expose-Headers", "Shell-Response"}});
        return;
    }
    finish(request, answers->ipc_body,
        {{"Shell-Response", "error"}, {"Content-Type", "application/json"},
            {"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "Shell-Response"}});
}

// The caller owns and must free the result. A poll_seconds of 0 leaves the engine's polling
// interval in place.
WebKitMemoryPressureSettings* memory_pressure(unsigned limit_mb, unsigned poll_seconds)
{
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
    if (poll_seconds)
        webkit_memory_pressure_settings_set_poll_interval(settings, poll_seconds);
    // Never kill: the page must keep working, only caches are given back.
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    return settings;
}

// Sets up the network memory settings, data manager, context, schemes, certificate trust, scripts
// and view in that order, then blocks in gtk_main until the window is destroyed.
int run(const Options& options)
{
    // Null argc/argv means GTK parses no command-line options. Failure to open a display returns
    // 1.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "tidewell_floor: cannot open the display\n");
        return 1;
    }

    // A static, process-wide setting, applied before the data manager and context below are
    // created.
    if (options.network_memory_limit_mb) {
        WebKitMemoryPressureSettings* settings
            = memory_pressure(options.network_memory_limit_mb, options.memory_poll_seconds);
        webkit_website_data_manager_set_memory_pressure_settings(settings);
        webkit_memory_pressure_settings_free(settings);
    }
    // For example, --data-dir=/tmp/f gives /tmp/f/data, /tmp/f/cache and cookies at
    // /tmp/f/data/cookies.sqlite.
    std::string data_dir = options.data_dir + "/data";
    std::string cache_dir = options.data_dir + "/cache";
    WebKitWebsiteDataManager* manager
        = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
            data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    // nullptr is passed as the property when no web limit is set.
    WebKitMemoryPressureSettings* web_pressure = options.web_memory_limit_mb
        ? memory_pressure(options.web_memory_limit_mb, options.memory_poll_seconds)
        : nullptr;
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,
        "website-data-manager", manager, "memory-pressure-settings", web_pressure, nullptr));
    if (web_pressure)
        webkit_memory_pressure_settings_free(web_pressure);
    // The context now holds the manager, so the local reference is dropped.
    g_object_unref(manager);
    if (options.cache_model == CacheModel::DocumentViewer)
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::string cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
        cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // Lives on run's stack, and both scheme handlers receive its address. It stays valid because
    // run returns only after gtk_main ends.
    Answers answers;
    answers.content_body = "<!doctype html>";
    // For example, 1000 bytes gives the 15-byte doctype plus 985 spaces. A value of 0 or anything
    // up to 15 leaves only the doctype.
    if (options.content_bytes > answers.content_body.size())
        answers.content_body.append(options.content_bytes - answers.content_body.size(), ' ');
    answers.ipc_body = "\"Command plugin:app|version not allowed by ACL\"";
    webkit_web_context_register_uri_scheme(context, "appcontent", answer_content, &answers, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", answer_ipc, &answers, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Each scheme is registered as secure and CORS-enabled, so a page served from appcontent can
    // send CORS requests to ipc.
    for (const char* scheme : {"appcontent", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }

    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(options.cert_path.c_str(), &error);
    // On failure GLib sets error, which is reported before exiting with 1.
    if (!certificate) {
        std::fprintf(stderr, "tidewell_floor: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    // The one certificate is accepted for both loopback host names.
    for (const char* host : {"localhost", "127.0.0.1"})
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
    g_object_unref(certificate);

    WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
    // Each filler runs in the top frame only, at document start.
    for (size_t size : options.script_sizes) {
        std::string source = filler_script(size);
        WebKitUserScript* script
            = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_manager, script);
        webkit_user_script_unref(script);
    }

    // Apart from the two options below, the view uses the engine's default settings.
    WebKitSettings* settings = webkit_settings_new();
    if (options.page_cache == PageCache::Off)
        webkit_settings_set_enable_page_cache(settings, FALSE);
    if (!options.compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER); // where the program puts its window
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    // The view holds the context, content manager and settings, so the local settings and content
    // manager references are released right after.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", content_manager, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content_manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Destroying the window ends gtk_main, after which run drops the context and returns 0.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view); // as the program does: keys go to the page from the start
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());

    gtk_main();
    g_object_unref(context);
    return 0;
}

} // namespace
} // namespace tw::bench

// Exit status is 2 for bad arguments, 1 when run fails on the display or the certificate, and 0
// otherwise.
int main(int argc, char** argv)
{
    auto options = tw::bench::parse_options(argc, argv);
    if (!options) {
        std::fputs(tw::bench::kUsage, stderr);
        return 2;
    }
    return tw::bench::run(*options);
}
