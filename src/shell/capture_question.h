#pragma once

namespace tw::shell {

// What a page asks to capture: the screen (display capture), the camera, the
// microphone, or some of them together.
struct CaptureRequest {
    bool display = false;
    bool video = false;
    bool audio = false;
};

// The question the user is asked before a page may capture. Sharing the screen
// is asked in its own words: a display request carries neither the camera's
// nor the microphone's flag, and must never read as one of them.
const char* capture_question(CaptureRequest request);

} // namespace tw::shell
