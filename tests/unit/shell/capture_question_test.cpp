/*
 * Checks the question capture_question asks for each mix of display, video and audio flags.
 * Display takes precedence over the camera, and audio adds the sound to the screen question or the
 * microphone to the camera one.
 */
#include "shell/capture_question.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::shell {
namespace {

TEST(CaptureQuestion, AsksForWhatThePageWants)
{
    const struct {
        CaptureRequest request;
        std::string question;
    } cases[] = {
        {{true, false, false}, "Allow this page to share your screen?"},
        {{true, false, true}, "Allow this page to share your screen and its sound?"},
        // A display request that also names the camera is still about the screen.
        {{true, true, false}, "Allow this page to share your screen?"},
        {{false, true, false}, "Allow this page to use your camera?"},
        {{false, false, true}, "Allow this page to use your microphone?"},
        {{false, true, true}, "Allow this page to use your camera and microphone?"},
    };
    for (const auto& c : cases) {
        // The flags print as 0 or 1, to name a failing row.
        EXPECT_EQ(capture_question(c.request), c.question)
            << c.request.display << c.request.video << c.request.audio;
    }
}

} // namespace
} // namespace tw::shell
