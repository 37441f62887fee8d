#pragma once

#include <memory>
#include <variant>

namespace tw::shell {

// Starting when another copy of the program already runs on the same data
// store: that copy has been asked to bring its window to the front, and this
// one has nothing more to do.
struct AnotherCopyRuns { };

// Either the started `T`, or the other copy's turn.
template <class T> using StartOutcome = std::variant<std::unique_ptr<T>, AnotherCopyRuns>;

} // namespace tw::shell
