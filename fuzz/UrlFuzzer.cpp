// Url from arbitrary text. Properties:
// - The library's captures are those of the reference patterns (the original
//   grammar, then the widened one): every field and toString() equal what RE2
//   gives, for every input; for short texts, what std::regex gives too.
// - A text that does not parse gives the empty Url.
// - A valid parse serialises to text that parses back to an equal Url, and
//   serialising that again gives the same text. Everything that toString()
//   changes in parsed text (parameter order and separators, a repeated name, a
//   lone "#", ":" before an empty password, empty query items) survives a
//   second parse unchanged. The one exception: text of the widened grammar
//   whose toString() the original grammar accepts ("a=1?b=2" written back from
//   a query "a=1?b=2&&") reads as the original grammar says, and that reading
//   is then stable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Networking/Url/Url.h>

#include <Support/Re2Url.h>
#include <Support/StdRegexUrl.h>

using Velgar::Networking::Url;
using Velgar::Testing::ParsedUrl;

namespace {

// libstdc++'s std::regex backtracks (a 250-byte text took seconds) and
// recurses per character: beyond this length it would spend the fuzzing time,
// or overflow the stack, in the oracle rather than in the library. RE2 checks
// every length.
constexpr std::size_t stdRegexLimit = 48;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "Url property broken: %s\n  input: '%s'\n", what, text.c_str());
    std::abort();
}

void compareWithReference(const char* name, const ParsedUrl& expected, const std::string& text,
                          const Url& url) {
    const ParsedUrl actual = Velgar::Testing::parsedBy(url);
    if (actual != expected) {
        std::fprintf(stderr, "%s: %s\nUrl: %s\n", name, Velgar::Testing::describe(expected).c_str(),
                     Velgar::Testing::describe(actual).c_str());
        fail("Url differs from the reference", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Url url(text);
    const ParsedUrl reference = Velgar::Testing::parseWithRe2(text);
    compareWithReference("RE2", reference, text, url);
    if (size <= stdRegexLimit) {
        compareWithReference("std::regex", Velgar::Testing::parseWithStdRegex(text), text, url);
    }
    if (!url.isValid()) {
        if (url != Url()) fail("an unparsable text left fields set", text);
        if (!url.toString().empty()) fail("an invalid Url serialised to text", text);
        return 0;
    }
    const std::string serialised = url.toString();
    const Url again(serialised);
    if (!again.isValid()) fail("toString() does not parse", text);
    if (again != url) {
        const ParsedUrl rereading = Velgar::Testing::parseWithRe2(serialised);
        if (!reference.widened || rereading.widened) {
            fail("toString() does not parse back to an equal Url", text);
        }
        if (Url(again.toString()) != again) fail("the original grammar's reading is not stable", text);
        return 0;
    }
    if (again.toString() != serialised) fail("serialising twice differs", text);
    return 0;
}
