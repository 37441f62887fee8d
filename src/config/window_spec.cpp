#include "config/window_spec.h"

namespace tw::config {

WindowSpec main_window_spec(Url start_address)
{
    WindowSpec spec;
    spec.url = ExternalUrl{std::move(start_address)};
    spec.title = kMainWindowTitle;
    spec.width = 1200;
    spec.height = 820;
    spec.minWidth = 380;
    spec.minHeight = 560;
    return spec;
}

} // namespace tw::config
