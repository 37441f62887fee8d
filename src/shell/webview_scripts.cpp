/*
 * Fills the IPC channel name into the message-object template; a function-local static builds the
 * script on the first call, and later calls return that same string.
 */
#include "shell/webview_scripts.h"

#include <utility>

#include "bridge/templates.h"
#include "shell/webview_js.h"
#include "support/schemes.h"

namespace tw::shell {

const std::string& ipc_object_script()
{
    static const std::string script = [] {
        auto channel = bridge::template_value("__TEMPLATE_channel__", std::string(kIpcChannel));
        return bridge::fill_template(js::webview_ipc_object_js, {std::move(channel.value())});
    }();
    return script;
}

} // namespace tw::shell
