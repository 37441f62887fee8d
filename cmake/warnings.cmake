add_library(tidewell_warnings INTERFACE)
target_compile_options(tidewell_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wimplicit-fallthrough
  # g++ 12 reports std::string copies inlined at -O3 as overlapping (a known
  # false positive of that compiler), so -Wrestrict is left to clang there.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<BOOL:${TIDEWELL_WERROR}>:-Werror>)
