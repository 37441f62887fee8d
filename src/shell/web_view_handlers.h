#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/http.h"

// What a backend's web view reports to the shell core, in the core's own
// types. Every backend's web view calls these; none of them knows a toolkit.
namespace tw::shell {

// A file drag over the web view, as the shell reports it. Positions are in
// the web view's coordinates (top-left origin), clamped to 32 bits; `scale`
// is the window's scale factor when the report was made.
struct DragReport {
    enum class Kind { Enter, Over, Drop, Leave } kind;
    std::vector<std::string> paths; // Enter and Drop only
    int32_t x = 0;
    int32_t y = 0;
    double scale = 1;
};

// What a web view asks of the application. All are called on the main thread.
struct WebViewHandlers {
    std::function<void(SchemeRequest, SchemeResponder)> content_request; // the content scheme
    std::function<void(DeferredSchemeRequest, SchemeResponder)> ipc_request; // the command scheme
    // A script message on the message channel, of `length` UTF-16 code units
    // (read without converting the text, which already costs the main
    // thread). `take_text` converts it, at once and at most once, and is
    // called only for a message that is let in. The engine does not say which
    // frame sent it; it belongs to the top-level document last committed.
    std::function<void(size_t length, const std::function<std::string()>& take_text)> script_message;
    // The top-level document was committed at `url` (a new document: answers
    // to what earlier ones sent are dropped). Before page_load_started.
    std::function<void(const std::string& url)> document_committed;
    // Asked for every navigation whose target parses as a URL.
    std::function<bool(const std::string& url)> navigation_allowed;
    std::function<void(const std::string& url)> page_load_started;
    std::function<void(const std::string& url)> page_load_finished;
    std::function<void(const DragReport&)> file_drag;
};

} // namespace tw::shell
