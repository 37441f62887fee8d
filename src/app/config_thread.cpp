/*
 * Runs a configuration builder on a separate thread with its own stack size and waits for it to
 * finish. A ThreadJob in the caller's frame carries the builder in and the builder's result back
 * out. run_job is the thread's entry point and turns any exception into an error result.
 * build_config_on_thread creates the thread through the injected creator, joins it, and wraps a
 * successful result in a shared pointer.
 */
#include "app/config_thread.h"

#include <cstring>
#include <exception>
#include <optional>

namespace tw::app {
namespace {

struct ThreadJob {
    const ConfigBuilder* build;
    // This stays empty if run_job never stores a result, and the caller treats an empty slot as a
    // failed build.
    std::optional<Result<shell::BuiltInConfig>> result;
};

void* run_job(void* data)
{
    pthread_setname_np(pthread_self(), kConfigThreadName);
    auto* job = static_cast<ThreadJob*>(data);
    // An exception must not leave the thread: that would end the process
    // without the start-up failure report and status.
    try {
        job->result.emplace((*job->build)());
    } catch (const std::exception& error) {
        job->result.emplace(make_error(std::string("exception: ") + error.what()));
    } catch (...) {
        job->result.emplace(make_error("unknown exception"));
    }
    return nullptr;
}

} // namespace

Result<std::shared_ptr<const shell::BuiltInConfig>> build_config_on_thread(
    const ConfigBuilder& build, ThreadCreator create_thread)
{
    // The job lives in this frame, and the thread can point at it only because the join below
    // waits for the thread before the frame ends.
    ThreadJob job {&build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = pthread_attr_setstacksize(&attributes, kConfigThreadStack);
    pthread_t thread {};
    // If the stack size cannot be set, no thread is created and that error code goes into the
    // failure message.
    if (rc == 0)
        rc = create_thread(&thread, &attributes, run_job, &job);
    // The attributes are destroyed on both paths once creation has been attempted, since they are
    // no longer needed afterwards.
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        return make_error(
            std::string("fatal: unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    // The builder's own error text is dropped here, because the builder reported it before
    // returning.
    if (!job.result || !job.result->ok())
        return make_error("the built-in configuration failed during creation");
    return std::make_shared<const shell::BuiltInConfig>(std::move(job.result->value()));
}

} // namespace tw::app
