#pragma once

#include <cstdint>

namespace tw::shell {

// Counts clicks as a browser does for a MouseEvent's `detail`: a press of the
// same button soon enough after the last one, and near enough to it, is the
// next click of a series; any other press starts a new series at 1.
class ClickCounter {
public:
    struct Limits {
        uint32_t interval_ms = 400; // the desktop's double-click time
        double distance = 5; // in either direction, in pixels
    };

    // Counts a press and returns its place in the series. Times are the
    // window system's event times in milliseconds (they wrap around).
    int press(unsigned button, uint32_t time_ms, double x, double y, Limits limits);

    // The series of the latest press; a release reports it.
    int current() const { return m_count; }

private:
    unsigned m_button = 0;
    uint32_t m_time_ms = 0;
    double m_x = 0;
    double m_y = 0;
    int m_count = 0;
};

} // namespace tw::shell
