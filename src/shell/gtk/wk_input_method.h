#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace tw::gtk {

// Keeps the word an input method is composing in the field where it was
// typed when a click ends the composition: the view's side of
// shell/commit_before_click.h, which orders the click.
class InputMethodClickGuard {
public:
    explicit InputMethodClickGuard(WebKitWebView* view);
    ~InputMethodClickGuard();
    InputMethodClickGuard(const InputMethodClickGuard&) = delete;
    InputMethodClickGuard& operator=(const InputMethodClickGuard&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tw::gtk
