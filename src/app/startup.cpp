#include "app/startup.h"

#include <cstdio>
#include <exception>
#include <string>

#include "bridge/init_scripts.h"
#include "shell/backend.h"

namespace tw::app {
namespace {

void fatal_report(const std::string& text)
{
    std::fprintf(stderr, "tidewell: fatal: %s\n", text.c_str());
}

} // namespace

int run_application(const StartupHooks& hooks)
{
    // 1. The shell's defaults: the per-run invoke key and the bridge's
    //    transport script made from it.
    auto key = make_invoke_key(hooks.random);
    if (!key) {
        fatal_report(key.error().message);
        return kExitStartupFailure;
    }
    shell::CoreInputs inputs;
    inputs.invoke_key = std::move(key.value());
    inputs.transport_script = bridge::prepare_transport_script(inputs.invoke_key);

    // 2. The configuration, on its own thread; the thread reports its own
    //    failure before this one says that the configuration failed.
    ConfigBuilder reporting_build = [&hooks]() -> Result<shell::BuiltInConfig> {
        Result<shell::BuiltInConfig> built = make_error("no result");
        try {
            built = hooks.build_config();
        } catch (const std::exception& error) {
            built = make_error(std::string("exception: ") + error.what());
        }
        if (!built)
            fatal_report("building the configuration failed: " + built.error().message);
        return built;
    };
    auto configured = build_config_on_thread(reporting_build, hooks.create_thread);
    if (!configured) {
        std::fprintf(stderr, "tidewell: %s\n", configured.error().message.c_str());
        return kExitStartupFailure;
    }
    inputs.config = std::move(configured.value());

    // 3. The shell: event loop, menu, command groups.
    auto shell = shell::create_backend(
        std::move(inputs), shell::CoreExtras {hooks.shell_step, hooks.extra_command_groups});
    if (!shell) {
        fatal_report("running the application failed: " + shell.error().message);
        return kExitStartupFailure;
    }
    if (std::holds_alternative<shell::AnotherCopyRuns>(shell.value()))
        return kExitOk; // it has been asked to come to the front

    // 4.-6. Run the loop; at the ready report build the windows.
    shell::Backend& running = *std::get<std::unique_ptr<shell::Backend>>(shell.value());
    return running.run([&running, &hooks] {
        if (auto built = running.build_windows(hooks.window_step); !built) {
            fatal_report("Failed to setup app: " + built.error().message);
            running.quit(kExitStartupFailure);
        }
    });
}

} // namespace tw::app
