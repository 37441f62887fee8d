#pragma once

#include <webkit2/webkit2.h>

#include "shell/render_mode.h"
#include "shell/web_view_handlers.h"

namespace tw::gtk {

// The engine context shared by every web view of the process: one
// persistent data store, the application's two URL schemes and the build's
// trusted loopback certificate, if any. Made at the first call.
WebKitWebContext* shared_web_context();

// Decided once, from what the machine has, before the first web view.
shell::Compositing shared_compositing();

// Where the scheme requests of `view` go; null when its web view is gone.
void set_scheme_handlers(WebKitWebView* view, const shell::WebViewHandlers* handlers);

} // namespace tw::gtk
