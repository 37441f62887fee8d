/*
 * Turns the mouse's back and forward buttons into page script. press() feeds the click counter,
 * and each script call fills the extra-button template with the event, the latest count and the
 * view's screen origin. Only a release's script names the navigation that follows it.
 */
#include "shell/extra_buttons.h"

#include <string_view>
#include <utility>

#include "bridge/templates.h"
#include "shell/webview_js.h"

namespace tw::shell {
namespace {

constexpr unsigned kBackButton = 8;
constexpr unsigned kForwardButton = 9;

std::string extra_button_script(
    std::string_view type, const ExtraButtonEvent& event, int click_count, int window_x, int window_y)
{
    // Any button other than 8 maps to 4, so callers filter with handles() first: 8 gives 3 and 9
    // gives 4.
    int button = event.button == kBackButton ? 3 : 4;
    auto flag = [](const char* placeholder, bool on) {
        return bridge::raw_text(placeholder, on ? "true" : "false");
    };
    auto number = [](const char* placeholder, double value) {
        // The fractional part is dropped, so an x of 12.7 is sent as 12.
        return bridge::raw_text(placeholder, std::to_string(static_cast<long long>(value)));
    };
    // A press carries an empty then, while a release names back for button 3 or forward for button
    // 4.
    std::string_view then = type != "mouseup" ? "" : button == 3 ? "back" : "forward";
    // Built from plain words and numbers: always valid JSON.
    auto type_value = bridge::template_value("__TEMPLATE_type__", type);
    auto then_value = bridge::template_value("__TEMPLATE_then__", then);
    return bridge::fill_template(js::webview_extra_button_js,
        {number("__RAW_x__", event.x), number("__RAW_y__", event.y), std::move(type_value.value()),
            number("__RAW_detail__", click_count), number("__RAW_window_x__", window_x),
            number("__RAW_window_y__", window_y), number("__RAW_button__", button),
            flag("__RAW_ctrl_key__", event.ctrl), flag("__RAW_shift_key__", event.shift),
            flag("__RAW_alt_key__", event.alt), flag("__RAW_meta_key__", event.meta),
            std::move(then_value.value())});
}

} // namespace

bool ExtraButtons::handles(unsigned button)
{
    return button == kBackButton || button == kForwardButton;
}

void ExtraButtons::press(const ExtraButtonEvent& event, ClickCounter::Limits limits)
{
    m_clicks.press(event.button, event.time_ms, event.x, event.y, limits);
}

std::string ExtraButtons::mousedown_script(const ExtraButtonEvent& event, int window_x, int window_y) const
{
    // The detail is the count from the latest press(), so press() must run first for it to match
    // this event.
    return extra_button_script("mousedown", event, m_clicks.current(), window_x, window_y);
}

std::string ExtraButtons::mouseup_script(const ExtraButtonEvent& event, int window_x, int window_y) const
{
    return extra_button_script("mouseup", event, m_clicks.current(), window_x, window_y);
}

} // namespace tw::shell
