/*
 * Picks the prompt for a capture request; display requests are checked first, then camera and
 * microphone together.
 */
#include "shell/capture_question.h"

namespace tw::shell {

const char* capture_question(CaptureRequest request)
{
    if (request.display)
        return request.audio ? "Allow this page to share your screen and its sound?"
                             : "Allow this page to share your screen?";
    if (request.video && request.audio)
        return "Allow this page to use your camera and microphone?";
    // A request with neither video nor audio gets the microphone question.
    return request.video ? "Allow this page to use your camera?" : "Allow this page to use your microphone?";
}

} // namespace tw::shell
