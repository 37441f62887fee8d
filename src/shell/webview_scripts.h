#pragma once

#include <string>

namespace tw::shell {

// A web view's own first script, before any other: the page-global that
// hands messages to the engine's message channel.
const std::string& ipc_object_script();

} // namespace tw::shell
