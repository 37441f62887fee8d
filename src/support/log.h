#pragma once

#include <functional>
#include <string_view>

// Levelled logging facade. The program installs no sink, so records are
// discarded; tests and tools may install one to see them.
namespace tw::log {

enum class Level { Debug, Error };

using Sink = std::function<void(Level, std::string_view)>;

// Installs (or, with an empty function, removes) the process-wide sink.
void set_sink(Sink sink);

// True when a sink is installed; lets callers skip building a record's text.
bool enabled();

void write(Level level, std::string_view text);

inline void debug(std::string_view text)
{
    write(Level::Debug, text);
}
inline void error(std::string_view text)
{
    write(Level::Error, text);
}

} // namespace tw::log
