#pragma once

#include <functional>

namespace tw::gtk {

// Queues `task` to run on the main loop's thread. Callable from any thread;
// never runs the task before returning.
void post_to_main(std::function<void()> task);

// True on the thread that runs the GTK main loop.
bool on_main_thread();

} // namespace tw::gtk
