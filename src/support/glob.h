#pragma once

#include <string_view>

namespace tw {

// Shell-style wildcard match of a whole label, case-sensitive:
//   "*"      any run of characters, including none
//   "?"      exactly one character
//   "[...]"  one character of the class; ranges "a-z"; "!" or "^" first negates;
//            "]" first in the class is a member; an unterminated "[" is literal
//   "\x"     the character x itself
// "/" is an ordinary character. Characters are UTF-8 code points (bytes that
// are not valid UTF-8 count as one character each). Runs in O(pattern * text).
bool glob_match(std::string_view pattern, std::string_view text);

} // namespace tw
