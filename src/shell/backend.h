#pragma once

#include <functional>
#include <memory>

#include "config/window_spec.h"
#include "shell/shell_core.h"
#include "shell/start_outcome.h"
#include "support/result.h"

namespace tw::shell {

// A step run before each window is built; tests make it fail.
using WindowStep = std::function<Result<void>(const config::WindowSpec&)>;

// What start-up asks of the platform: its windows, web views, menus and
// event loop around the shell core.
class Backend {
public:
    virtual ~Backend() = default;

    // Runs the loop; `ready` is called once the loop is running. Returns the
    // exit status: 0 once the last window is gone or on quit.
    virtual int run(std::function<void()> ready) = 0;
    virtual void quit(int status) = 0;

    // Builds every window whose definition asks for it, in order.
    virtual Result<void> build_windows(const WindowStep& extra_step = {}) = 0;
};

// Opens the platform's display, takes the data store or hands over to the
// copy that holds it, then builds the core (`extras` are a test program's).
// Defined by the one backend the program is linked with.
Result<StartOutcome<Backend>> create_backend(CoreInputs inputs, const CoreExtras& extras = {});

} // namespace tw::shell
