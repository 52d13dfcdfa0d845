// setenv and unsetenv where the C runtime lacks them (Windows), for tests
// that change their own process's environment.
#pragma once

#include <cstdlib>

#if defined(_WIN32)
// An empty value removes the variable.
inline int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
#endif
