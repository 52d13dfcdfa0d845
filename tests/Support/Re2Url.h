// The URL patterns of UrlReference.h in RE2: the reference for texts of any
// length, since RE2 matches in linear time without recursion. Its leftmost-first
// priority gives the captures of ECMAScript backtracking for a full match (the
// differential test checks that against std::regex on short texts).
//
//   Velgar::Testing::ParsedUrl parsed = Velgar::Testing::parseWithRe2(std::string(1 << 20, 'a'));
//   parsed.matched;      // false
//
// Latin-1, so that every byte is one character as in char-based ECMAScript
// matching.
#pragma once

#include <re2/re2.h>

#include <string>

#include <Support/UrlReference.h>

namespace Velgar::Testing {

struct Re2UrlPatterns {
    static RE2::Options options() {
        RE2::Options latin1;
        latin1.set_encoding(RE2::Options::EncodingLatin1);
        latin1.set_log_errors(false);
        return latin1;
    }
    const RE2 url{urlPatternText, options()};
    const RE2 parameter{parameterPatternText, options()};
    const RE2 widened{widenedUrlPatternText(), options()};
};

inline const Re2UrlPatterns& re2UrlPatterns() {
    static const Re2UrlPatterns patterns;
    return patterns;
}

inline ParsedUrl parseWithRe2(const std::string& text) {
    const Re2UrlPatterns& patterns = re2UrlPatterns();
    constexpr int groupCount = 8;
    re2::StringPiece groups[groupCount];
    RE2::Arg args[groupCount];
    const RE2::Arg* argPointers[groupCount];
    for (int i = 0; i < groupCount; ++i) {
        args[i] = &groups[i];
        argPointers[i] = &args[i];
    }
    ParsedUrl parsed;
    if (!RE2::FullMatchN(text, patterns.url, argPointers, groupCount)) {
        if (!RE2::FullMatchN(text, patterns.widened, argPointers, groupCount)) {
            return parsed;
        }
        parsed.widened = true;
    }
    parsed.matched = true;
    std::string* fields[groupCount] = {&parsed.protocol, &parsed.user, &parsed.password,
                                       &parsed.host,     &parsed.port, &parsed.path,
                                       nullptr,          &parsed.anchor};
    for (int i = 0; i < groupCount; ++i) {
        if (fields[i] != nullptr) {
            fields[i]->assign(groups[i].data() == nullptr ? "" : groups[i].data(),
                              groups[i].size());
        }
    }
    re2::StringPiece query = groups[6];
    std::set<std::string> bare;
    if (parsed.widened) {
        splitWidenedQuery(std::string(query.data() == nullptr ? "" : query.data(), query.size()),
                          parsed, bare);
    }
    re2::StringPiece name;
    re2::StringPiece value;
    while (!parsed.widened && !query.empty() &&
           RE2::FindAndConsume(&query, patterns.parameter, &name, &value)) {
        parsed.parameters.emplace(std::string(name.data(), name.size()),
                                  std::string(value.data(), value.size()));
    }
    parsed.text = writtenText(parsed, bare);
    return parsed;
}

}  // namespace Velgar::Testing
