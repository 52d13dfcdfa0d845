// The one marker for what this library exports.
//
// Everything else is hidden: the library is built with hidden visibility, so a
// symbol reaches the host only through ORB_NETWORKING_API.
#pragma once

#if defined(ORBNETWORKING_STATIC)
// The static library (the internal tests link it): nothing is imported.
#  define ORB_NETWORKING_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#  if defined(ORBNETWORKING_BUILD)
#    define ORB_NETWORKING_API __declspec(dllexport)
#  else
#    define ORB_NETWORKING_API __declspec(dllimport)
#  endif
#else
#  define ORB_NETWORKING_API __attribute__((visibility("default")))
#endif
