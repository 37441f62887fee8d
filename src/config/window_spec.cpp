/*
 * Builds the main window: an external start address, the program's title, and a 1200 by 820 size
 * that is at least 380 by 560.
 */
#include "config/window_spec.h"

namespace tw::config {

WindowSpec main_window_spec(Url start_address)
{
    WindowSpec definition;
    definition.url = ExternalUrl {std::move(start_address)};
    definition.title = kMainWindowTitle;
    definition.width = 1200;
    definition.height = 820;
    definition.minWidth = 380;
    definition.minHeight = 560;
    return definition;
}

} // namespace tw::config
