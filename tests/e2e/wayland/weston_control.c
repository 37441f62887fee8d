/* A weston module for the Wayland tests. The headless backend has no input
 * devices and nobody looks at its screen; this module gives the session the
 * seat a desktop has (a keyboard and a pointer) and lets a test act as the
 * user and look as the user would:
 *
 *   windows            one line per toplevel window, as the compositor has it
 *   close              the close request each window's close control sends
 *   keys C1,C2,...     press the evdev key codes in order, release them in
 *                      reverse order (a chord, e.g. 29,17 for Ctrl+W), sent
 *                      to the window that has the keyboard focus
 *
 * A test writes one command to $TW_WESTON_CONTROL/command and sends SIGUSR1;
 * the answer appears as $TW_WESTON_CONTROL/result (written under another
 * name, then renamed into place). Text fields are hex-encoded, so the answer
 * carries the exact bytes the client sent.
 *
 * Load it with: weston --modules=/path/to/tw_weston_control.so */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <wayland-server-core.h>

/* Exported by libweston for its backends; their header is not installed. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *compositor, const char *seat_name);
void weston_seat_release(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
int weston_seat_init_pointer(struct weston_seat *seat);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key, enum wl_keyboard_key_state state,
                enum weston_key_state_update update_state);

struct control {
    struct weston_compositor *compositor;
    struct weston_seat seat;
    struct wl_event_source *signal_source;
    struct wl_listener destroy_listener;
};

typedef void (*toplevel_visitor)(struct weston_desktop_surface *surface, struct weston_view *view, void *data);

static void for_each_toplevel(struct weston_compositor *compositor, toplevel_visitor visit, void *data)
{
    struct weston_layer *layer;
    struct weston_view *view;
    wl_list_for_each(layer, &compositor->layer_list, link)
    {
        wl_list_for_each(view, &layer->view_list.link, layer_link.link)
        {
            if (weston_surface_is_desktop_surface(view->surface))
                visit(weston_surface_get_desktop_surface(view->surface), view, data);
        }
    }
}

static void write_hex(FILE *out, const char *name, const char *text)
{
    fprintf(out, " %s=", name);
    for (const unsigned char *c = (const unsigned char *)(text ? text : ""); *c; ++c)
        fprintf(out, "%02x", *c);
}

static void report_window(struct weston_desktop_surface *surface, struct weston_view *view, void *data)
{
    FILE *out = data;
    struct weston_geometry geometry = weston_desktop_surface_get_geometry(surface);
    struct weston_size min = weston_desktop_surface_get_min_size(surface);
    struct weston_size max = weston_desktop_surface_get_max_size(surface);
    fprintf(out, "pid=%d", (int)weston_desktop_surface_get_pid(surface));
    write_hex(out, "title", weston_desktop_surface_get_title(surface));
    write_hex(out, "app_id", weston_desktop_surface_get_app_id(surface));
    /* The window itself (without its shadow), and where the shell put it. */
    fprintf(out, " x=%d y=%d width=%d height=%d min_width=%d min_height=%d max_width=%d max_height=%d",
            (int)view->geometry.x + geometry.x, (int)view->geometry.y + geometry.y, geometry.width,
            geometry.height, min.width, min.height, max.width, max.height);
    fprintf(out, " maximized=%d fullscreen=%d\n", weston_desktop_surface_get_maximized(surface),
            weston_desktop_surface_get_fullscreen(surface));
}

static void close_window(struct weston_desktop_surface *surface, struct weston_view *view, void *data)
{
    (void)view;
    (void)data;
    weston_desktop_surface_close(surface);
}

static void send_key(struct control *control, uint32_t code, enum wl_keyboard_key_state state)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    notify_key(&control->seat, &now, code, state, STATE_UPDATE_AUTOMATIC);
}

static int send_chord(struct control *control, const char *codes, FILE *out)
{
    uint32_t pressed[8];
    int count = 0;
    for (const char *at = codes; *at && count < 8;) {
        char *end = NULL;
        unsigned long code = strtoul(at, &end, 10);
        if (end == at || code == 0 || code > 255) {
            fprintf(out, "error: bad key code list \"%s\"\n", codes);
            return -1;
        }
        pressed[count++] = (uint32_t)code;
        at = *end == ',' ? end + 1 : end;
    }
    for (int i = 0; i < count; ++i)
        send_key(control, pressed[i], WL_KEYBOARD_KEY_STATE_PRESSED);
    for (int i = count - 1; i >= 0; --i)
        send_key(control, pressed[i], WL_KEYBOARD_KEY_STATE_RELEASED);
    fprintf(out, "ok\n");
    return 0;
}

static void run_command(struct control *control, const char *command, FILE *out)
{
    if (strcmp(command, "windows") == 0)
        for_each_toplevel(control->compositor, report_window, out);
    else if (strcmp(command, "close") == 0) {
        for_each_toplevel(control->compositor, close_window, NULL);
        fprintf(out, "ok\n");
    } else if (strncmp(command, "keys ", 5) == 0)
        send_chord(control, command + 5, out);
    else
        fprintf(out, "error: unknown command \"%s\"\n", command);
}

static char *path_in(const char *folder, const char *name)
{
    size_t length = strlen(folder) + strlen(name) + 2;
    char *path = malloc(length);
    if (path)
        snprintf(path, length, "%s/%s", folder, name);
    return path;
}

static int on_signal(int signal_number, void *data)
{
    (void)signal_number;
    struct control *control = data;
    const char *folder = getenv("TW_WESTON_CONTROL");
    if (!folder)
        return 0;
    char *command_path = path_in(folder, "command");
    char *partial_path = path_in(folder, "result.partial");
    char *result_path = path_in(folder, "result");
    char command[256] = "";
    FILE *in = command_path ? fopen(command_path, "r") : NULL;
    if (in) {
        if (!fgets(command, sizeof command, in))
            command[0] = '\0';
        fclose(in);
        command[strcspn(command, "\n")] = '\0';
    }
    FILE *out = partial_path ? fopen(partial_path, "w") : NULL;
    if (out) {
        run_command(control, command, out);
        if (fclose(out) == 0 && result_path)
            rename(partial_path, result_path);
    }
    free(command_path);
    free(partial_path);
    free(result_path);
    return 0;
}

static void on_compositor_destroy(struct wl_listener *listener, void *data)
{
    (void)data;
    struct control *control = wl_container_of(listener, control, destroy_listener);
    wl_event_source_remove(control->signal_source);
    weston_seat_release(&control->seat);
    free(control);
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
    (void)argc;
    (void)argv;
    struct control *control = calloc(1, sizeof *control);
    if (!control)
        return -1;
    control->compositor = compositor;
    weston_seat_init(&control->seat, compositor, "seat0");
    if (weston_seat_init_keyboard(&control->seat, NULL) < 0 || weston_seat_init_pointer(&control->seat) < 0) {
        weston_seat_release(&control->seat);
        free(control);
        return -1;
    }
    struct wl_event_loop *loop = wl_display_get_event_loop(compositor->wl_display);
    control->signal_source = wl_event_loop_add_signal(loop, SIGUSR1, on_signal, control);
    if (!control->signal_source) {
        weston_seat_release(&control->seat);
        free(control);
        return -1;
    }
    control->destroy_listener.notify = on_compositor_destroy;
    wl_signal_add(&compositor->destroy_signal, &control->destroy_listener);
    return 0;
}
