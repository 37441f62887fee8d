// A page in the real web view of the real shell, without the https site: it
// must find the bridge before its own first script, and a command it sends
// must come back answered through the command scheme.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <string>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell_fixture.h"

namespace {

using tw::webkit_tests::ShellFixture;

// The page's own first script records what it finds.
constexpr char kPage[] = R"HTML(<!doctype html><html><head><script>
window.seen = JSON.stringify({
  bridge: typeof window.__SHELL_INTERNALS__,
  invoke: typeof (window.__SHELL_INTERNALS__ || {}).invoke,
  isShell: window.isShell === true,
  ipc: typeof window.ipc,
  ipcFrozen: Object.isFrozen(window.ipc),
  ipcWritable: (Object.getOwnPropertyDescriptor(window, 'ipc') || {}).writable
});
</script></head><body>page</body></html>)HTML";

constexpr char kPageBase[] = "appcontent://localhost/";

// Runs after the page has loaded: what it saw, and how its command ended.
constexpr char kProbe[] = R"JS(
let outcome;
try {
  await window.__SHELL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');
  outcome = 'resolved';
} catch (error) {
  outcome = String(error);
}
return JSON.stringify({ seen: JSON.parse(window.seen), outcome: outcome });
)JS";

struct Probe {
    tw::gtk::GtkShell* shell = nullptr;
    bool started = false;
    std::string result;
    std::string error;
};

void on_probed(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* probe = static_cast<Probe*>(data);
    tw::gtk::ErrorOut error;
    auto value = tw::gtk::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (value && jsc_value_is_string(value.get()))
        probe->result = tw::gtk::GCharPtr(jsc_value_to_string(value.get())).get();
    else
        probe->error = error ? error.message() : "no text came back";
    probe->shell->quit(0);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* probe = static_cast<Probe*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    // The window's own start address cannot load here; only the page counts.
    if (event != WEBKIT_LOAD_FINISHED || probe->started || !uri || std::string(uri) != kPageBase)
        return;
    probe->started = true;
    webkit_web_view_call_async_javascript_function(
        view, kProbe, -1, nullptr, nullptr, nullptr, nullptr, on_probed, probe);
}

TEST_F(ShellFixture, APageFindsTheBridgeFirstAndItsCommandIsAnswered)
{
    Probe probe;
    probe.shell = m_shell.get();
    constexpr int kTimedOut = 2;
    guint timeout = g_timeout_add_seconds(
        30,
        +[](gpointer data) -> gboolean {
            static_cast<Probe*>(data)->shell->quit(kTimedOut);
            return G_SOURCE_REMOVE;
        },
        &probe);
    int status = m_shell->run([&] {
        if (!m_shell->build_windows().ok()) {
            probe.error = "the window was not built";
            m_shell->quit(1);
            return;
        }
        WebKitWebView* view = m_shell->find_gtk_window("main")->web_view().view();
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &probe);
        webkit_web_view_load_html(view, kPage, kPageBase);
    });
    if (status != kTimedOut)
        g_source_remove(timeout);
    ASSERT_EQ(status, 0) << probe.error;
    ASSERT_TRUE(probe.error.empty()) << probe.error;

    auto answer = nlohmann::json::parse(probe.result);
    EXPECT_EQ(answer["seen"],
        (nlohmann::json {{"bridge", "object"}, {"invoke", "function"}, {"isShell", true}, {"ipc", "object"},
            {"ipcFrozen", true}, {"ipcWritable", false}}));
    // The page's origin is the application's own, and the built-in policy
    // still admits no command: the answer is the refusal.
    EXPECT_EQ(answer["outcome"], "Command plugin:window|internal_toggle_maximize not allowed by ACL");
}

} // namespace
