#pragma once

#include <string>

// The program's own folders under the user's data and cache folders, named
// by its bundle identifier.
namespace tw::gtk {

// The engine's persistent data store; one running copy per store.
std::string data_store_dir();

// The engine's cache.
std::string cache_dir();

} // namespace tw::gtk
