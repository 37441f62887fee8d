#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "config/window_spec.h"
#include "content/icon.h"
#include "shell/app_shell.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/wk_webview.h"
#include "support/result.h"

namespace tw::gtk {

struct WindowCallbacks {
    // The user asked to close the window; return false to keep it open.
    std::function<bool()> close_requested;
    // The window and its web view are gone.
    std::function<void()> destroyed;
};

// A native window holding an optional menu bar and one web view that fills
// the content area below it.
class ShellWindow final : public shell::NativeWindow {
public:
    // Builds and shows the window from its definition. The web view is made
    // by the caller's factory so that the bridge can be attached first.
    static Result<std::unique_ptr<ShellWindow>> create(const config::WindowSpec& definition,
        const content::IconImage& icon, GtkWidget* menu_bar, std::unique_ptr<ShellWebView> web_view,
        WindowCallbacks callbacks);
    ~ShellWindow() override;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    GtkWindow* window() const;
    ShellWebView& web_view() const;
    const std::string& label() const;

    void load(const std::string& url) override;
    void present() override;
    void close() override;
    void edit(shell::EditCommand command) override;
    void show_about(const menu::AboutData& about) override;
    void minimize() override;
    void toggle_fullscreen() override;

    void evaluate_script(std::string script, Completion done) override;
    Result<void> start_dragging() override;
    void toggle_maximize() override;
    void print() override;
    void set_zoom(double factor) override;

private:
    ShellWindow();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Converts an icon for the window layer; refuses an image whose byte count
// does not match its size.
Result<GObjectPtr<GdkPixbuf>> icon_to_pixbuf(const content::IconImage& icon);

} // namespace tw::gtk
