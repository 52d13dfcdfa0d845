// The URL patterns of UrlReference.h in std::regex, the reference ECMAScript
// engine: full match of the original pattern and its first-wins parameter
// walk, or else of the widened one and its query split. The differential test
// and the Url fuzzer use it as the oracle for the library's captures; the
// benchmark races it against the library.
//
//   Velgar::Testing::ParsedUrl parsed = Velgar::Testing::parseWithStdRegex("http://h.a/p?x=1");
//   parsed.matched;      // true
//   parsed.host;         // "h.a"
//
// libstdc++'s matcher recurses once per character, so long texts overflow the
// stack: keep inputs short unless that is what is being shown.
#pragma once

#include <regex>
#include <string>

#include <Support/UrlReference.h>

namespace Velgar::Testing {

inline const std::regex& stdUrlPattern() {
    static const std::regex pattern(urlPatternText, std::regex::ECMAScript | std::regex::optimize);
    return pattern;
}

inline const std::regex& stdParameterPattern() {
    static const std::regex pattern(parameterPatternText,
                                    std::regex::ECMAScript | std::regex::optimize);
    return pattern;
}

inline const std::regex& stdWidenedUrlPattern() {
    static const std::regex pattern(widenedUrlPatternText(),
                                    std::regex::ECMAScript | std::regex::optimize);
    return pattern;
}

inline ParsedUrl parseWithStdRegex(const std::string& text) {
    ParsedUrl parsed;
    std::smatch groups;
    if (!std::regex_match(text, groups, stdUrlPattern())) {
        if (!std::regex_match(text, groups, stdWidenedUrlPattern())) {
            return parsed;
        }
        parsed.widened = true;
    }
    parsed.matched = true;
    parsed.protocol = groups[1].str();
    parsed.user = groups[2].str();
    parsed.password = groups[3].str();
    parsed.host = groups[4].str();
    parsed.port = groups[5].str();
    parsed.path = groups[6].str();
    parsed.anchor = groups[8].str();
    const std::string query = groups[7].str();
    std::set<std::string> bare;
    if (parsed.widened) {
        splitWidenedQuery(query, parsed, bare);
    }
    for (std::sregex_iterator item(query.begin(), query.end(), stdParameterPattern()), end;
         !parsed.widened && item != end; ++item) {
        parsed.parameters.emplace((*item)[1].str(), (*item)[2].str());
    }
    parsed.text = writtenText(parsed, bare);
    return parsed;
}

}  // namespace Velgar::Testing
