#pragma once

#include <webkit2/webkit2.h>

#include "support/http.h"

namespace tw::gtk {

// The engine's scheme request as the core's type. The body is read only
// when the handler calls read_body (the engine's body accessor is not safe
// for every request a page can make, so handlers decide first).
SchemeRequest to_scheme_request(WebKitURISchemeRequest* request);

// The command scheme's request, taken in steps: the method and one header on
// the main thread at a bounded cost, the rest on any thread. The engine's
// objects are released on the main thread whichever thread drops them.
DeferredSchemeRequest to_deferred_request(WebKitURISchemeRequest* request);

// A responder that finishes `request` on the main thread, at most once.
SchemeResponder make_responder(WebKitURISchemeRequest* request);

} // namespace tw::gtk
