#include "shell/gtk/wk_dialogs.h"

#include "shell/capture_question.h"
#include "shell/gtk/gobject_ptr.h"

namespace tw::gtk {
namespace {

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        return FALSE; // the engine's default
    // The engine would deny silently; the user is asked instead.
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    shell::CaptureRequest what {webkit_user_media_permission_is_for_display_device(media) != FALSE,
        webkit_user_media_permission_is_for_video_device(media) != FALSE,
        webkit_user_media_permission_is_for_audio_device(media) != FALSE};
    const char* question = shell::capture_question(what);
    const char* uri = webkit_web_view_get_uri(view);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question);
    // The question is also the dialog's title, so the window list says what is asked.
    gtk_window_set_title(GTK_WINDOW(dialog), question);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", uri ? uri : "");
    gtk_dialog_add_buttons(
        GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
    // The dialog's handler holds the request until the dialog is gone.
    using PendingRequest = GObjectPtr<WebKitPermissionRequest>;
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* shown, int response, gpointer data) {
            WebKitPermissionRequest* pending = static_cast<PendingRequest*>(data)->get();
            if (response == GTK_RESPONSE_ACCEPT)
                webkit_permission_request_allow(pending);
            else
                webkit_permission_request_deny(pending);
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        new PendingRequest(retain(request)),
        [](gpointer data, GClosure*) { delete static_cast<PendingRequest*>(data); }, GConnectFlags {});
    gtk_widget_show(dialog);
    return TRUE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer)
{
    // As without a host handler: alert shows nothing, confirm is false,
    // prompt is null.
    // A page that asks before it is left is left all the same: no panel.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default:
        break;
    }
    return TRUE;
}

} // namespace

void connect_dialogs(WebKitWebView* view, gpointer owner)
{
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), owner);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), owner);
}

} // namespace tw::gtk
