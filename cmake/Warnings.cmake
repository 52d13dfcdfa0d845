# OrbNetworkingWarnings: the warning flags of every target this project
# compiles, library, tests, tools, examples, benchmarks and fuzzers alike.
# Link it PRIVATE; it carries nothing but compile options.
add_library(OrbNetworkingWarnings INTERFACE)
target_compile_options(OrbNetworkingWarnings INTERFACE
  "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall;-Wextra;-Wpedantic>"
  "$<$<CXX_COMPILER_ID:MSVC>:/W4;/permissive->")
