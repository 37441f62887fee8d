#pragma once

#include <webkit2/webkit2.h>

namespace tw::gtk {

// The questions a page can put to the user: camera, microphone and screen
// are asked in a dialog; the page's own script dialogs show nothing.
// `owner` is the handlers' data, for disconnecting them by it.
void connect_dialogs(WebKitWebView* view, gpointer owner);

} // namespace tw::gtk
