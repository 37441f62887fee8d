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
    std::function<void(SchemeRequest, SchemeResponder)> ipc_request; // the command scheme
    // A script message on the message channel, with the URL of the top-level
    // document (the engine does not say which frame sent it; only the
    // top-level document carries the bridge).
    std::function<void(std::string body, std::string document_url)> script_message;
    // Asked for every navigation whose target parses as a URL.
    std::function<bool(const std::string& url)> navigation_allowed;
    std::function<void(const std::string& url)> page_load_started;
    std::function<void(const std::string& url)> page_load_finished;
    std::function<void(const DragReport&)> file_drag;
    // Asked with a script message's length (UTF-16 code units, never more
    // than its UTF-8 bytes) before its text is taken out of the engine, which
    // already costs the main thread: false drops the message.
    std::function<bool(size_t length, const std::string& document_url)> script_message_admitted;
};

} // namespace tw::shell
