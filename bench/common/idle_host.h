#pragma once

#include <string>
#include <string_view>

#include "bridge/host.h"

namespace tw::bench {

// A platform layer with one live web view that does nothing: enough for the
// bridge to run its request path without a display.
class IdleHost final : public bridge::BridgeHost {
public:
    explicit IdleHost(std::string webview_label)
        : m_webview_label(std::move(webview_label))
    {
    }

    bool has_webview(std::string_view label) const override { return label == m_webview_label; }
    void evaluate_script(std::string_view, std::string) override { }
    Result<void> evaluate_script_checked(std::string_view, std::string) override { return {}; }
    Result<void> start_dragging(std::string_view) override { return {}; }
    Result<void> toggle_maximize(std::string_view) override { return {}; }
    Result<void> print(std::string_view) override { return {}; }
    Result<void> set_zoom(std::string_view, double) override { return {}; }

private:
    std::string m_webview_label;
};

} // namespace tw::bench
