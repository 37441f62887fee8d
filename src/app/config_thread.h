#pragma once

#include <pthread.h>

#include <functional>
#include <memory>

#include "shell/built_in_config.h"
#include "support/result.h"

namespace tw::app {

using ThreadCreator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using ConfigBuilder = std::function<Result<shell::BuiltInConfig>()>;

inline constexpr size_t kConfigThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kConfigThreadName = "tw-config-build";

// Builds the configuration on its own thread with an 8 MiB stack and waits
// for it; the result is handed over when the thread ends. A failure's text is
// the whole report line after the program's name: a thread that cannot be
// started is fatal and says why; a failed build was reported by the builder
// (the thread's own report), so the line only says that it failed.
Result<std::shared_ptr<const shell::BuiltInConfig>> build_config_on_thread(
    const ConfigBuilder& build, ThreadCreator create_thread = pthread_create);

} // namespace tw::app
