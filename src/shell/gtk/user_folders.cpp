/*
 * Builds both folders by appending a slash and the bundle identifier to GLib's user data and cache
 * folders.
 */
#include "shell/gtk/user_folders.h"

#include <glib.h>

#include "config/identity.generated.h"

namespace tw::gtk {

std::string data_store_dir()
{
    return std::string(g_get_user_data_dir()) + "/" TIDEWELL_IDENTIFIER;
}

std::string cache_dir()
{
    return std::string(g_get_user_cache_dir()) + "/" TIDEWELL_IDENTIFIER;
}

} // namespace tw::gtk
