#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "shell/web_view_handlers.h"

namespace tw::gtk {

// Takes the drags of files from other programs over a web view for the
// shell (the page never sees them and no file opens) and leaves every other
// drag to the engine.
class FileDrags {
public:
    FileDrags(GtkWidget* view, std::function<void(const shell::DragReport&)> report);
    ~FileDrags();
    FileDrags(const FileDrags&) = delete;
    FileDrags& operator=(const FileDrags&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tw::gtk
