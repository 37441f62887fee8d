#include "shell/gtk/wk_input_method.h"

#include <functional>
#include <memory>
#include <utility>

#include "shell/commit_before_click.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/glib_timeout.h"
#include "shell/gtk/gobject_ptr.h"

namespace tw::gtk {
namespace {

// The round trips' scripts run apart from the page's own.
constexpr const char* kWorld = "tidewell-input-method";

} // namespace

struct InputMethodClickGuard::Impl {
    using EventPtr = GlibPtr<GdkEvent, gdk_event_free>;
    using Answered = std::function<void()>;

    explicit Impl(WebKitWebView* view);
    ~Impl();

    static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_follower(GtkWidget*, GdkEvent*, gpointer);
    static void on_committed(WebKitInputMethodContext*, const char*, gpointer);
    static void on_round_trip(GObject*, GAsyncResult*, gpointer);
    WebKitInputMethodContext* context() const;
    shell::Composing composing() const;
    void commit();
    void round_trip(Answered answered);
    void cancel_round_trips();

    WebKitWebView* m_view;
    WebKitInputMethodContext* m_watched = nullptr; // whose "committed" we listen to
    TimeoutSource m_deadline;
    GObjectPtr<GCancellable> m_waiting; // the round trips of the current hold
    shell::CommitBeforeClick<EventPtr> m_guard;
};

InputMethodClickGuard::InputMethodClickGuard(WebKitWebView* view)
    : m_impl(std::make_unique<Impl>(view))
{
}

InputMethodClickGuard::~InputMethodClickGuard() = default;

InputMethodClickGuard::Impl::Impl(WebKitWebView* view)
    : m_view(view)
    , m_guard({
          .composing = [this] { return composing(); },
          .commit = [this] { commit(); },
          .round_trip = [this](Answered answered) { round_trip(std::move(answered)); },
          .cancel_round_trips = [this] { cancel_round_trips(); },
          .start_timer = [this](std::chrono::milliseconds delay,
                             std::function<void()> fire) { m_deadline.start(delay, std::move(fire)); },
          .stop_timer = [this] { m_deadline.stop(); },
          .deliver = [](EventPtr event) { gtk_main_do_event(event.get()); },
      })
{
    // Before the engine's own handlers, which move the focus.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_follower), this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_follower), this);
}

InputMethodClickGuard::Impl::~Impl()
{
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_watched)
        g_signal_handlers_disconnect_by_data(m_watched, this);
    cancel_round_trips();
}

WebKitInputMethodContext* InputMethodClickGuard::Impl::context() const
{
    return webkit_web_view_get_input_method_context(m_view);
}

shell::Composing InputMethodClickGuard::Impl::composing() const
{
    WebKitInputMethodContext* im = context();
    if (!im)
        return shell::Composing::No;
    gchar* text = nullptr;
    webkit_input_method_context_get_preedit(im, &text, nullptr, nullptr);
    GCharPtr preedit(text);
    return preedit && *preedit ? shell::Composing::Yes : shell::Composing::No;
}

gboolean InputMethodClickGuard::Impl::on_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<Impl*>(data);
    EventPtr copy(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    // The toolkit's double- and triple-press events follow their plain press.
    if (event->type != GDK_BUTTON_PRESS)
        return self->m_guard.follow(std::move(copy)) == shell::PressVerdict::Pass ? FALSE : TRUE;
    auto button = event->button == GDK_BUTTON_PRIMARY ? shell::Button::Primary : shell::Button::Other;
    return self->m_guard.press(std::move(copy), button) == shell::PressVerdict::Pass ? FALSE : TRUE;
}

gboolean InputMethodClickGuard::Impl::on_follower(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<Impl*>(data);
    return self->m_guard.follow(EventPtr(gdk_event_copy(event))) == shell::PressVerdict::Pass ? FALSE : TRUE;
}

void InputMethodClickGuard::Impl::commit()
{
    WebKitInputMethodContext* im = context();
    if (!im)
        return; // the wait runs out
    if (im != m_watched) {
        if (m_watched)
            g_signal_handlers_disconnect_by_data(m_watched, this);
        m_watched = im;
        g_signal_connect(im, "committed", G_CALLBACK(on_committed), this);
    }
    // Input methods commit the word they hold when they lose the focus (a
    // reset may drop it or be ignored); the focus comes back at once, as the
    // field still has it.
    webkit_input_method_context_notify_focus_out(im);
    webkit_input_method_context_notify_focus_in(im);
}

void InputMethodClickGuard::Impl::on_committed(WebKitInputMethodContext*, const char*, gpointer data)
{
    // Connected after the engine's own handler, which has queued the word.
    static_cast<Impl*>(data)->m_guard.committed();
}

void InputMethodClickGuard::Impl::round_trip(Answered answered)
{
    if (!m_waiting)
        m_waiting = adopt(g_cancellable_new());
    webkit_web_view_evaluate_javascript(
        m_view, "0", -1, kWorld, nullptr, m_waiting.get(), on_round_trip, new Answered(std::move(answered)));
}

void InputMethodClickGuard::Impl::on_round_trip(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Answered> answered(static_cast<Answered*>(data));
    GError* failure = nullptr;
    auto value = adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &failure));
    GErrorPtr error(failure);
    // Cancelled: the hold it belonged to is over, and the guard may be gone.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    (*answered)();
}

void InputMethodClickGuard::Impl::cancel_round_trips()
{
    if (m_waiting)
        g_cancellable_cancel(std::exchange(m_waiting, {}).get());
}

} // namespace tw::gtk
