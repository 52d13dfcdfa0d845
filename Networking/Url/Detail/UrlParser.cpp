#include <Networking/Url/Detail/UrlParser.h>

#include <array>
#include <cstdint>
#include <cstring>

// How the backtracking order of the pattern is decided without backtracking.
//
// Scheme: \w+ is followed by ":", never a word character, so it is the whole
// run of word characters, and "://" must follow.
//
// After "://", the user, the password and the host tail share one character
// class, A = [^:/?#]. Call "run" the longest stretch of A from a position.
//
// Tail, after the host: ":" then the longest run of digits (fewer digits would
// leave a digit that nothing else accepts); then a path from "/" to the first
// "?" or "#" (a path cut short at a ";" or "&" would let the query start
// earlier, but that query has to parse through the same rest, so it cannot
// succeed where the full path fails); then query items, each a separator, a
// name, "=" and a value, which split at every separator whatever the starting
// point; then "#" and an anchor of A up to the end.
//
// Host: \w+[^/?#:]+ is a word character followed by one or more of A. Greedy,
// it first takes its whole run, so the tail starts where the run ends. Failing
// that, a shorter host may end only where the query can begin directly, at a
// ";" or "&" inside the run, the query then taking the rest of the run (":" is
// allowed in query text). A query that parses from some separator also parses
// from every later one, so the longest host, the one at the last ";" or "&",
// is the only one worth trying.
//
// User information, tried before its absence:
// 1. The user is greedy, so it first takes the whole run. If a ":" ends the
//    run, the password is the next run, cut at its last "@" after which a host
//    and tail still fit.
// 2. Otherwise the user is shorter than its run and no ":" can follow, so user
//    and password together are the text before some "@" in the run. The first
//    success in priority order gives the whole of it to the user (the password
//    stays empty) and falls on the last "@" after which a host and tail fit.
// 3. No user information: the host starts right after "://".
// For one run, whether a host and tail fit depends on where the host starts
// only through its first character, its length and the last ";" or "&", so
// every "@" costs a constant, once the tail at the run's end and the query from
// the last ";" or "&" have each been checked once.

namespace Velgar::Networking::detail {
namespace {

enum CharacterClass : std::uint8_t {
    Word = 1,       // \w
    Authority = 2,  // [^:/?#]: user, password, host tail, anchor
    Digit = 4,      // \d
    QueryText = 8,  // [^#/=&;?]: parameter names and values
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        const bool digit = c >= '0' && c <= '9';
        if (digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            bits |= Word;
        }
        if (c != ':' && c != '/' && c != '?' && c != '#') {
            bits |= Authority;
        }
        if (digit) {
            bits |= Digit;
        }
        if (c != '#' && c != '/' && c != '=' && c != '&' && c != ';' && c != '?') {
            bits |= QueryText;
        }
        classes[static_cast<std::size_t>(c)] = bits;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> classes = makeClasses();

bool isSeparator(char c) { return c == '?' || c == ';' || c == '&'; }

bool is(char c, std::uint8_t characterClass) {
    return (classes[static_cast<unsigned char>(c)] & characterClass) != 0;
}

// The end of the run of `characterClass` in `text` from `position`.
std::size_t skip(std::string_view text, std::size_t position, std::uint8_t characterClass) {
    // Four at a time while they last: long components are the case that
    // counts, and the loop's bound check is then paid once per four.
    while (text.size() - position >= 4 && is(text[position], characterClass) &&
           is(text[position + 1], characterClass) && is(text[position + 2], characterClass) &&
           is(text[position + 3], characterClass)) {
        position += 4;
    }
    while (position < text.size() && is(text[position], characterClass)) {
        ++position;
    }
    return position;
}

// What follows the host.
struct Tail {
    std::string_view port;
    std::string_view path;
    std::string_view query;
    std::string_view anchor;
};

// A run of authority characters [begin, end), and what has been found out
// about hosts ending inside it.
struct Run {
    enum class Known : std::uint8_t { No, Yes, Fails };

    Run(std::size_t runBegin, std::size_t runEnd) : begin(runBegin), end(runEnd) {}

    std::size_t begin;
    std::size_t end;
    Known tailKnown = Known::No;  // the tail from `end`
    Tail tail;
    Known shortHostKnown = Known::No;  // the query from `lastSeparator`
    std::size_t lastSeparator = 0;
    Tail shortHostTail;
};

class Recogniser {
public:
    explicit Recogniser(std::string_view text) : text_(text.data()), size_(text.size()) {}

    bool parse(UrlParts& parts) const {
        const std::size_t schemeEnd = skip(0, Word);
        if (schemeEnd == 0 || size_ - schemeEnd < 3 || std::memcmp(text_ + schemeEnd, "://", 3) != 0) {
            return false;
        }
        const std::size_t start = schemeEnd + 3;
        Run run{start, skip(start, Authority)};
        std::size_t hostEnd = 0;
        const Tail* tail = nullptr;

        if (run.end > start && run.end < size_ && text_[run.end] == ':') {
            Run passwordRun{run.end + 1, skip(run.end + 1, Authority)};
            for (std::size_t at = passwordRun.end; at-- > passwordRun.begin;) {
                if (text_[at] == '@' && hostFits(at + 1, passwordRun, hostEnd, tail)) {
                    parts.user = view(start, run.end);
                    parts.password = view(passwordRun.begin, at);
                    parts.host = view(at + 1, hostEnd);
                    return fill(parts, schemeEnd, *tail);
                }
            }
        }
        for (std::size_t at = run.end; at-- > start + 1;) {
            if (text_[at] == '@' && hostFits(at + 1, run, hostEnd, tail)) {
                parts.user = view(start, at);
                parts.host = view(at + 1, hostEnd);
                return fill(parts, schemeEnd, *tail);
            }
        }
        if (hostFits(start, run, hostEnd, tail)) {
            parts.host = view(start, hostEnd);
            return fill(parts, schemeEnd, *tail);
        }
        return false;
    }

private:
    bool is(std::size_t position, std::uint8_t characterClass) const {
        return detail::is(text_[position], characterClass);
    }

    std::size_t skip(std::size_t position, std::uint8_t characterClass) const {
        return detail::skip({text_, size_}, position, characterClass);
    }

    std::string_view view(std::size_t begin, std::size_t end) const {
        return {text_ + begin, end - begin};
    }

    bool fill(UrlParts& parts, std::size_t schemeEnd, const Tail& tail) const {
        parts.protocol = view(0, schemeEnd);
        parts.port = tail.port;
        parts.path = tail.path;
        parts.query = tail.query;
        parts.anchor = tail.anchor;
        return true;
    }

    // Whether a host starting at `begin` inside `run` can be followed by a
    // tail; if so, where the longest such host ends and its tail.
    bool hostFits(std::size_t begin, Run& run, std::size_t& hostEnd, const Tail*& tail) const {
        if (begin >= run.end || !is(begin, Word) || run.end - begin < 2) {
            return false;
        }
        if (run.tailKnown == Run::Known::No) {
            run.tailKnown = matchTail(run.end, run.tail) ? Run::Known::Yes : Run::Known::Fails;
        }
        if (run.tailKnown == Run::Known::Yes) {
            hostEnd = run.end;
            tail = &run.tail;
            return true;
        }
        if (run.shortHostKnown == Run::Known::No) {
            run.shortHostKnown = Run::Known::Fails;
            for (std::size_t at = run.end; at-- > run.begin;) {
                if (text_[at] == ';' || text_[at] == '&') {
                    run.lastSeparator = at;
                    if (matchQueryAndAnchor(at, run.shortHostTail)) {
                        run.shortHostKnown = Run::Known::Yes;
                    }
                    break;
                }
            }
        }
        if (run.shortHostKnown == Run::Known::Yes && run.lastSeparator >= begin + 2) {
            hostEnd = run.lastSeparator;
            tail = &run.shortHostTail;
            return true;
        }
        return false;
    }

    bool matchTail(std::size_t position, Tail& tail) const {
        if (position < size_ && text_[position] == ':') {
            const std::size_t digitsEnd = skip(position + 1, Digit);
            if (digitsEnd == position + 1) {
                return false;
            }
            tail.port = view(position + 1, digitsEnd);
            position = digitsEnd;
        }
        if (position < size_ && text_[position] == '/') {
            const std::size_t pathEnd = findPathEnd(position);
            tail.path = view(position, pathEnd);
            position = pathEnd;
        }
        return matchQueryAndAnchor(position, tail);
    }

    // The first "?" or "#" from `position`, or the end. memchr is much faster
    // than a byte loop on long paths.
    std::size_t findPathEnd(std::size_t position) const {
        const void* question = std::memchr(text_ + position, '?', size_ - position);
        const std::size_t limit =
            question == nullptr ? size_ : static_cast<std::size_t>(static_cast<const char*>(question) - text_);
        const void* hash = std::memchr(text_ + position, '#', limit - position);
        return hash == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(hash) - text_);
    }

    bool matchQueryAndAnchor(std::size_t position, Tail& tail) const {
        const std::size_t queryBegin = position;
        while (position < size_ && isSeparator(text_[position])) {
            const std::size_t nameEnd = skip(position + 1, QueryText);
            if (nameEnd == position + 1 || nameEnd == size_ || text_[nameEnd] != '=') {
                return false;
            }
            position = skip(nameEnd + 1, QueryText);
        }
        tail.query = view(queryBegin, position);
        if (position == size_) {
            return true;
        }
        if (text_[position] != '#' || skip(position + 1, Authority) != size_) {
            return false;
        }
        tail.anchor = view(position + 1, size_);
        return true;
    }

    const char* text_;
    std::size_t size_;
};

}  // namespace

std::size_t nextQueryItem(std::string_view query, std::size_t position, std::string_view& name,
                          std::string_view& value) {
    const std::size_t equals = skip(query, position + 1, QueryText);
    const std::size_t end = skip(query, equals + 1, QueryText);
    name = query.substr(position + 1, equals - position - 1);
    value = query.substr(equals + 1, end - equals - 1);
    return end;
}

bool parseUrl(std::string_view text, UrlParts& parts) {
    UrlParts found;
    if (!Recogniser(text).parse(found)) {
        return false;
    }
    parts = found;
    return true;
}

}  // namespace Velgar::Networking::detail
