#include "shell/click_count.h"

#include <cmath>

namespace tw::shell {

int ClickCounter::press(unsigned button, uint32_t time_ms, double x, double y, Limits limits)
{
    // Unsigned subtraction keeps the interval right across the timer's wrap.
    uint32_t elapsed = time_ms - m_time_ms;
    bool continues = m_count > 0 && button == m_button && elapsed <= limits.interval_ms
        && std::fabs(x - m_x) <= limits.distance && std::fabs(y - m_y) <= limits.distance;
    m_count = continues ? m_count + 1 : 1;
    m_button = button;
    m_time_ms = time_ms;
    m_x = x;
    m_y = y;
    return m_count;
}

} // namespace tw::shell
