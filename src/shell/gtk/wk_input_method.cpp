#include "shell/gtk/wk_input_method.h"

#include <chrono>
#include <memory>
#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/glib_timeout.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/press_hold.h"

namespace tw::gtk {
namespace {

// The longest a click waits, for an input method that does not commit when
// it loses the focus or does not answer. Input methods over D-Bus answer
// within tens of milliseconds; a click held longer would feel late.
constexpr std::chrono::milliseconds kCommitWait {250};

// A commit reaches the page as at most a few queued key events (the cleared
// composition, then the word). The engine sends the next one when the web
// process has answered the previous, and a script it evaluates is answered in
// the order sent; so each round trip of an empty script lets at least one of
// them through.
constexpr int kRoundTrips = 3;
constexpr const char* kWorld = "tidewell-input-method";

} // namespace

struct InputMethodClickGuard::Impl {
    using EventPtr = GlibPtr<GdkEvent, gdk_event_free>;

    explicit Impl(WebKitWebView* view);
    ~Impl();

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

InputMethodClickGuard::InputMethodClickGuard(WebKitWebView* view)
    : m_impl(std::make_unique<Impl>(view))
{
}

InputMethodClickGuard::~InputMethodClickGuard() = default;

InputMethodClickGuard::Impl::Impl(WebKitWebView* view)
    : m_view(view)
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
    if (m_waiting)
        g_cancellable_cancel(m_waiting.get());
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
        return self->m_hold.follow(std::move(copy)) == shell::PressVerdict::Pass ? FALSE : TRUE;
    auto composing = self->m_hold.holding() ? shell::Composing::No : self->composing();
    auto button = event->button == GDK_BUTTON_PRIMARY ? shell::Button::Primary : shell::Button::Other;
    auto verdict = self->m_hold.press(std::move(copy), button, composing);
    if (verdict == shell::PressVerdict::Pass)
        return FALSE;
    if (verdict == shell::PressVerdict::HoldAndCommit)
        self->commit(self->context());
    return TRUE;
}

gboolean InputMethodClickGuard::Impl::on_follower(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<Impl*>(data);
    return self->m_hold.follow(EventPtr(gdk_event_copy(event))) == shell::PressVerdict::Pass ? FALSE : TRUE;
}

void InputMethodClickGuard::Impl::commit(WebKitInputMethodContext* im)
{
    if (im != m_watched) {
        if (m_watched)
            g_signal_handlers_disconnect_by_data(m_watched, this);
        m_watched = im;
        g_signal_connect(im, "committed", G_CALLBACK(on_committed), this);
    }
    m_waiting = adopt(g_cancellable_new());
    m_round_trips_left = 0;
    m_deadline.start(kCommitWait, [this] { replay(); });
    // Input methods commit the word they hold when they lose the focus (a
    // reset may drop it or be ignored); the focus comes back at once, as the
    // field still has it.
    webkit_input_method_context_notify_focus_out(im);
    webkit_input_method_context_notify_focus_in(im);
}

void InputMethodClickGuard::Impl::on_committed(WebKitInputMethodContext*, const char*, gpointer data)
{
    // Connected after the engine's own handler, which has queued the word.
    auto* self = static_cast<Impl*>(data);
    if (!self->m_hold.holding() || self->m_round_trips_left)
        return;
    self->m_round_trips_left = kRoundTrips;
    self->round_trip();
}

void InputMethodClickGuard::Impl::round_trip()
{
    webkit_web_view_evaluate_javascript(
        m_view, "0", -1, kWorld, nullptr, m_waiting.get(), on_round_trip, this);
}

void InputMethodClickGuard::Impl::on_round_trip(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* failure = nullptr;
    auto value = adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &failure));
    GErrorPtr error(failure);
    // Cancelled: the hold it belonged to is over, and this object may be gone.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* self = static_cast<Impl*>(data);
    if (--self->m_round_trips_left > 0)
        self->round_trip();
    else
        self->replay();
}

void InputMethodClickGuard::Impl::replay()
{
    m_deadline.stop();
    if (m_waiting)
        g_cancellable_cancel(std::exchange(m_waiting, {}).get());
    m_round_trips_left = 0;
    auto events = m_hold.end_hold();
    // Handling an event may end the view, and this object with it.
    std::weak_ptr<bool> alive = m_alive;
    m_hold.set_replaying(true);
    for (auto& event : events) {
        gtk_main_do_event(event.get());
        if (alive.expired())
            return;
    }
    m_hold.set_replaying(false);
}

} // namespace tw::gtk
