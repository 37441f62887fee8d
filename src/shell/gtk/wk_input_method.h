#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/glib_timeout.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/press_hold.h"

namespace tw::gtk {

// Keeps the word an input method is composing in the field where it was
// typed when a click ends the composition (see shell/press_hold.h). The
// engine hands a committed word to the page as key events of its own, queued
// one behind the other, and a press sent meanwhile overtakes them; so the
// press waits for the commit and for those key events to be through.
class InputMethodClickGuard {
public:
    explicit InputMethodClickGuard(WebKitWebView* view);
    ~InputMethodClickGuard();
    InputMethodClickGuard(const InputMethodClickGuard&) = delete;
    InputMethodClickGuard& operator=(const InputMethodClickGuard&) = delete;

private:
    using EventPtr = GlibPtr<GdkEvent, gdk_event_free>;

    static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_follower(GtkWidget*, GdkEvent*, gpointer);
    static void on_committed(WebKitInputMethodContext*, const char*, gpointer);
    static void on_round_trip(GObject*, GAsyncResult*, gpointer);
    WebKitInputMethodContext* context() const;
    shell::Composing composing() const;
    void commit(WebKitInputMethodContext* im);
    void round_trip();
    void replay();

    WebKitWebView* m_view;
    WebKitInputMethodContext* m_watched = nullptr; // whose "committed" we listen to
    shell::PressHold<EventPtr> m_hold;
    TimeoutSource m_deadline;
    GObjectPtr<GCancellable> m_waiting; // the round trips of the current hold
    int m_round_trips_left = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tw::gtk
