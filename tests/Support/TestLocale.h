// A named glibc locale for tests that show what a host's locale does to the
// library: one the system has (`locale -a`), or else one built with localedef
// into a folder of this process, found through LOCPATH.
//
//   const std::string german = Velgar::Testing::findLocale("de_DE");
//   if (german.empty()) GTEST_SKIP() << Velgar::Testing::missingLocaleMessage("de_DE");
//   Velgar::Testing::GlobalLocale scope(german);   // C and C++ global locales
//
// Building takes a second or two; the folder is removed when the process ends.
// On Windows there are none: libstdc++ there (mingw-w64) knows only the "C"
// locale, and the test skips.
#pragma once

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>

#include <locale.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace Velgar::Testing {

#if defined(_WIN32)
inline std::string findLocale(const std::string&) { return {}; }

inline std::string missingLocaleMessage(const std::string& language) {
    return "libstdc++ for mingw-w64 has no named locales (" + language +
           " included), only \"C\"; the test needs one";
}
#else

inline bool localeExists(const std::string& name) {
    const locale_t found = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (found == static_cast<locale_t>(nullptr)) {
        return false;
    }
    freelocale(found);
    return true;
}

// Removes the built locales at exit.
struct BuiltLocales {
    std::string folder;
    ~BuiltLocales() {
        if (!folder.empty()) {
            const std::string command = "rm -rf '" + folder + "'";
            [[maybe_unused]] const int status = std::system(command.c_str());
        }
    }
};

inline std::string builtLocaleFolder() {
    static BuiltLocales built;
    if (built.folder.empty()) {
        char pattern[] = "/tmp/orb-locales-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return {};
        }
        built.folder = pattern;
        // glibc reads LOCPATH at each lookup and still falls back on the
        // system's folder.
        setenv("LOCPATH", built.folder.c_str(), 1);
    }
    return built.folder;
}

// `language` as "de_DE": the name of a UTF-8 locale for it, or "" when the
// system has none and none can be built.
inline std::string findLocale(const std::string& language) {
    for (const std::string& name : {language + ".UTF-8", language + ".utf8"}) {
        if (localeExists(name)) {
            return name;
        }
    }
    const std::string folder = builtLocaleFolder();
    if (folder.empty()) {
        return {};
    }
    const std::string name = language + ".UTF-8";
    // localedef may warn and exit non-zero while still writing a usable locale.
    const std::string command = "localedef -i " + language + " -f UTF-8 '" + folder + "/" + name +
                                "' >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
    return localeExists(name) ? name : std::string();
}

inline std::string missingLocaleMessage(const std::string& language) {
    return language + ".UTF-8 is not installed and localedef could not build it (Debian package "
                      "\"locales\"); the test needs it";
}
#endif

// Makes `name` the global C++ locale and the C locale (as an application's
// setlocale(LC_ALL, "") does) for its lifetime.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::string& name)
        : previous_(std::locale::global(std::locale(name.c_str()))) {}
    ~GlobalLocale() {
        std::locale::global(previous_);
        std::setlocale(LC_ALL, "C");
    }
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::locale previous_;
};

}  // namespace Velgar::Testing
