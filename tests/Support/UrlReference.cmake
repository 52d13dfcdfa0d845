# The reference URL parsers (std::regex and RE2 over the fixed patterns) that
# the differential tests, the Url fuzzers and the Url benchmark compare the
# library with. Included from each of those directories; defined once.
include_guard(GLOBAL)
add_library(OrbUrlReference INTERFACE)
target_include_directories(OrbUrlReference INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(OrbUrlReference INTERFACE PkgConfig::RE2)
