// The program with one start-up failure injected, chosen by
// TIDEWELL_TEST_FAULT: random, thread, config, config_throws (the builder
// throws), shell or icon (the built-in configuration with a malformed window
// icon, which the window layer must refuse). Two modes change the run instead:
//   known_key  the invoke key is made from the bytes 0 to 15, so that a test
//              can look for it in what the program writes;
//   busy_pool  every worker of the task pool is kept busy from the moment the
//              window is built until the event loop has ended, so that the
//              page's content-scheme requests are still waiting on the pool
//              when their web view is gone.
#include <cerrno>
#include <cstdlib>
#include <future>
#include <new>
#include <string_view>

#include "app/startup.h"
#include "support/task_pool.h"

int main()
{
    tw::app::StartupHooks hooks;
    const char* fault = std::getenv("TIDEWELL_TEST_FAULT");
    std::string_view which = fault ? fault : "";
    std::promise<void> release_pool;
    std::shared_future<void> pool_released = release_pool.get_future().share();
    if (which == "random")
        hooks.random = [](std::span<uint8_t>) -> tw::Result<void> {
            return tw::make_error("getrandom failed: Function not implemented");
        };
    else if (which == "known_key")
        hooks.random = [](std::span<uint8_t> bytes) -> tw::Result<void> {
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(i);
            return {};
        };
    else if (which == "busy_pool")
        hooks.window_step = [pool_released](const tw::config::WindowSpec&) -> tw::Result<void> {
            // The pool has at most eight workers.
            for (int i = 0; i < 8; ++i)
                tw::TaskPool::shared().spawn([pool_released] { pool_released.wait(); });
            return {};
        };
    else if (which == "thread")
        hooks.create_thread
            = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
    else if (which == "config")
        hooks.build_config = []() -> tw::Result<tw::shell::BuiltInConfig> {
            return tw::make_error("invalid start address \"https://\"");
        };
    else if (which == "config_throws")
        hooks.build_config = []() -> tw::Result<tw::shell::BuiltInConfig> { throw std::bad_alloc(); };
    else if (which == "shell")
        hooks.shell_step
            = []() -> tw::Result<void> { return tw::make_error("command group \"path\" failed"); };
    else if (which == "icon")
        hooks.build_config = []() -> tw::Result<tw::shell::BuiltInConfig> {
            auto config = tw::shell::build_builtin_config();
            if (config) {
                // The built-in icon's 4096 bytes, described as 31 x 32.
                config.value().default_window_icon.width = 31;
            }
            return config;
        };
    int status = tw::app::run_application(hooks);
    release_pool.set_value();
    return status;
}
