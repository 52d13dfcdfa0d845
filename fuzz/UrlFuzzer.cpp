// Url from arbitrary text. Properties:
// - The library's captures are those of ECMAScript matching: for short texts,
//   every field equals what std::regex gives with the same patterns.
// - A text that does not parse gives the empty Url.
// - A valid parse serialises to text that parses back to an equal Url, and
//   serialising that again gives the same text. Everything that toString()
//   changes in parsed text (parameter order and separators, a repeated name, a
//   lone "#", ":" before an empty password) survives a second parse unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Networking/Url/Url.h>

#include <Support/StdRegexUrl.h>

using Velgar::Networking::Url;

namespace {

// libstdc++'s std::regex recurses per character; beyond this it may overflow
// the stack, which would be a fault of the oracle, not of the library.
constexpr std::size_t referenceLimit = 512;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "Url property broken: %s\n  input: '%s'\n", what, text.c_str());
    std::abort();
}

void compareWithReference(const std::string& text, const Url& url) {
    const Velgar::Testing::ParsedUrl expected = Velgar::Testing::parseWithStdRegex(text);
    const Velgar::Testing::ParsedUrl actual = Velgar::Testing::parsedBy(url);
    if (actual != expected) {
        std::fprintf(stderr, "std::regex: %s\nUrl:        %s\n",
                     Velgar::Testing::describe(expected).c_str(),
                     Velgar::Testing::describe(actual).c_str());
        fail("Url differs from std::regex", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Url url(text);
    if (size <= referenceLimit) {
        compareWithReference(text, url);
    }
    if (!url.isValid()) {
        if (url != Url()) fail("an unparsable text left fields set", text);
        if (!url.toString().empty()) fail("an invalid Url serialised to text", text);
        return 0;
    }
    const std::string serialised = url.toString();
    const Url again(serialised);
    if (again != url) fail("toString() does not parse back to an equal Url", text);
    if (again.toString() != serialised) fail("serialising twice differs", text);
    return 0;
}
