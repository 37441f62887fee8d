/*
 * Watches the drag signals of a web view and feeds them to shell::FileDragTracker, which answers
 * each one with a DragStep; apply carries that step out against GTK. The tracker is told whether
 * each drag started inside this process and whether it offers a URI list, and it decides what to
 * take. When it takes a drag, the handler's return value or a stopped emission keeps the signal
 * from the engine. Dropped URIs are reduced to local paths, and reports go out through the
 * callback carrying the widget's current scale.
 */
#include "shell/gtk/wk_drag.h"

#include <string>
#include <utility>
#include <vector>

#include "shell/file_drag.h"
#include "shell/gtk/glib_ptr.h"

namespace tw::gtk {
namespace {

// The local files among the URIs: a file URI names one only without a host
// or with "localhost"; file://host/etc/passwd is a file of another machine.
std::vector<std::string> paths_from_uri_list(GtkSelectionData* data)
{
    std::vector<std::string> paths;
    // Null when the data holds no URIs; the loop checks for that before reading.
    GStrvPtr uris(gtk_selection_data_get_uris(data));
    for (gchar** uri = uris.get(); uri && *uri; ++uri) {
        gchar* host = nullptr;
        // The host is allocated by the call and freed by host_owner whether or not the path is
        // kept.
        GCharPtr path {g_filename_from_uri(*uri, &host, nullptr)};
        GCharPtr host_owner {host};
        if (path && (!host || !*host || g_ascii_strcasecmp(host, "localhost") == 0))
            paths.emplace_back(path.get());
    }
    return paths;
}

GdkAtom uri_list_target()
{
    // Interning always returns the same atom for this name, so targets can be compared with ==.
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context)
{
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target())
            return true;
    }
    return false;
}

} // namespace

struct FileDrags::Impl {
    GtkWidget* view;
    std::function<void(const shell::DragReport&)> report;
    shell::FileDragTracker tracker;

    void send(std::vector<shell::DragReport> reports)
    {
        // With no callback set, the reports are dropped.
        if (!report)
            return;
        for (auto& one : reports) {
            // The scale is read at send time, so reports from the idle settle use the scale of
            // that moment.
            one.scale = static_cast<double>(gtk_widget_get_scale_factor(view));
            report(one);
        }
    }

    // Carries out a step in the order of its fields, and tells whether the
    // shell took the event.
    bool apply(shell::DragStep step, GtkWidget* widget, GdkDragContext* context)
    {
        send(std::move(step.reports));
        // The requested payload arrives later through drag-data-received.
        if (step.request_data)
            gtk_drag_get_data(widget, context, uri_list_target(), step.time);
        if (step.status_copy)
            gdk_drag_status(context, GDK_ACTION_COPY, step.time);
        if (step.finish != shell::DragStep::Finish::No)
            gtk_drag_finish(context, step.finish == shell::DragStep::Finish::Accepted, FALSE, step.time);
        // Emits drag-motion again at the step's position and time, so every handler on the view,
        // this one included, sees that motion once more.
        if (step.replay_motion) {
            gboolean handled = FALSE;
            g_signal_emit_by_name(widget, "drag-motion", context, step.x, step.y, step.time, &handled);
        }
        // The settle runs after the current signal has returned. Passing this as data lets the
        // destructor remove it if it is still pending.
        if (step.settle_later)
            g_idle_add(
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<Impl*>(data);
                    self->send(self->tracker.leave_settled().reports);
                    return G_SOURCE_REMOVE;
                },
                this);
        // take tells the caller whether the signal counts as handled.
        return step.take;
    }

    static gboolean on_motion(
        GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        // GTK has a source widget only for drags that began inside this process.
        bool from_page = gtk_drag_get_source_widget(context) != nullptr;
        return impl->apply(
            impl->tracker.motion(context, x, y, time, from_page, offers_uri_list(context)), widget, context);
    }

    static void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        // drag-leave returns nothing, so stopping the emission is the only way to keep the
        // engine's handlers from running.
        if (impl->apply(impl->tracker.leave(context), widget, context))
            g_signal_stop_emission_by_name(widget, "drag-leave");
    }

    static gboolean on_drop(
        GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        return impl->apply(impl->tracker.drop(context, x, y, time), widget, context);
    }

    static void on_data_received(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* data,
        guint, guint, gpointer self)
    {
        auto* impl = static_cast<Impl*>(self);
        // Payloads the tracker did not request are left for the engine.
        if (!impl->tracker.awaits_data(context))
            return; // the engine asked for it
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        impl->apply(impl->tracker.data(paths_from_uri_list(data)), widget, context);
    }
};

FileDrags::FileDrags(GtkWidget* view, std::function<void(const shell::DragReport&)> report)
    : m_impl(std::make_unique<Impl>(Impl {view, std::move(report), {}}))
{
    Impl* impl = m_impl.get();
    g_signal_connect(view, "drag-motion", G_CALLBACK(Impl::on_motion), impl);
    g_signal_connect(view, "drag-leave", G_CALLBACK(Impl::on_leave), impl);
    g_signal_connect(view, "drag-drop", G_CALLBACK(Impl::on_drop), impl);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(Impl::on_data_received), impl);
}

FileDrags::~FileDrags()
{
    // All four handlers carry the Impl as their data, so one call removes them.
    g_signal_handlers_disconnect_by_data(m_impl->view, m_impl.get());
    // Removes an idle settle that is still queued, which would otherwise run against the freed
    // Impl.
    g_idle_remove_by_data(m_impl.get());
}

} // namespace tw::gtk
