#pragma once

#include <webkit2/webkit2.h>

#include <memory>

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
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tw::gtk
