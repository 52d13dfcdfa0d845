// Url from arbitrary text against the RE2 reference of the URL pattern, on
// every input whatever its length: validity and every field, the parameter map
// included, must be the same. Any difference aborts with both answers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Networking/Url/Url.h>

#include <Support/Re2Url.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Velgar::Testing::ParsedUrl expected = Velgar::Testing::parseWithRe2(text);
    const Velgar::Testing::ParsedUrl actual =
        Velgar::Testing::parsedBy(Velgar::Networking::Url(text));
    if (actual != expected) {
        std::fprintf(stderr, "Url differs from RE2\n  input: '%s'\n  RE2: %s\n  Url: %s\n",
                     text.c_str(), Velgar::Testing::describe(expected).c_str(),
                     Velgar::Testing::describe(actual).c_str());
        std::abort();
    }
    return 0;
}
