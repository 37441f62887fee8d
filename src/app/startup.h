#pragma once

#include <functional>

#include "app/config_thread.h"
#include "app/invoke_key.h"
#include "bridge/groups.h"
#include "config/window_spec.h"
#include "support/result.h"

namespace tw::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupFailure = 101;

// The platform services the start-up sequence uses. The program passes the
// real ones; test programs replace one to inject its failure.
struct StartupHooks {
    RandomSource random = system_random;
    ThreadCreator create_thread = pthread_create;
    ConfigBuilder build_config = shell::build_builtin_config;
    // Extra steps inside "build the shell" and "build a window"; empty in the program.
    std::function<Result<void>()> shell_step;
    std::function<Result<void>(const config::WindowSpec&)> window_step;
    // A test program's own command groups; none in the program.
    bridge::ExtraGroups extra_command_groups;
};

// The whole life of the program; returns the process exit status.
int run_application(const StartupHooks& hooks);

} // namespace tw::app
