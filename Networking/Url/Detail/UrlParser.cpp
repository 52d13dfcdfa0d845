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
//
// The widened grammar, tried when that one fails, has the same user
// information, so the same three steps. Its tail after a named host can only
// begin with ":", "/", "?" or "#", none of them in the run, so the host is
// always the rest of the run. An IPv6 literal is "[", then hex digits, ":"
// and "." up to "]"; its ":" ends the run, so inside one run only the last
// "@" can be followed by one, and each literal is scanned once.

namespace Velgar::Networking::detail {
namespace {

enum CharacterClass : std::uint8_t {
    Word = 1,       // \w
    Authority = 2,  // [^:/?#]: user, password, host tail, anchor
    Digit = 4,      // \d
    QueryText = 8,  // [^#/=&;?]: parameter names and values
    WidenedItem = 16,  // [^&;]: an item of a widened query
    Ipv6Text = 32,  // [0-9A-Fa-f:.]: inside the brackets of an IPv6 literal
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
        if (c != '&' && c != ';') {
            bits |= WidenedItem;
        }
        if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.') {
            bits |= Ipv6Text;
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
    Recogniser(std::string_view text, bool widened)
        : text_(text.data()), size_(text.size()), widened_(widened) {}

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
        parts.widened = widened_;
        return true;
    }

    // Whether a host starting at `begin` inside `run` can be followed by a
    // tail; if so, where the longest such host ends and its tail.
    bool hostFits(std::size_t begin, Run& run, std::size_t& hostEnd, const Tail*& tail) const {
        if (widened_) {
            return widenedHostFits(begin, run, hostEnd, tail);
        }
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

    bool widenedHostFits(std::size_t begin, Run& run, std::size_t& hostEnd, const Tail*& tail) const {
        if (begin < size_ && text_[begin] == '[') {
            const std::size_t close = skip(begin + 1, Ipv6Text);
            unsigned char bytes[16];
            if (close == size_ || text_[close] != ']' ||
                !parseIpv6Address(view(begin + 1, close), bytes) ||
                !matchWidenedTail(close + 1, literalTail_)) {
                return false;
            }
            hostEnd = close + 1;
            tail = &literalTail_;
            return true;
        }
        if (begin >= run.end || !is(begin, Word) || run.end - begin < 2) {
            return false;
        }
        if (run.tailKnown == Run::Known::No) {
            run.tailKnown = matchWidenedTail(run.end, run.tail) ? Run::Known::Yes : Run::Known::Fails;
        }
        hostEnd = run.end;
        tail = &run.tail;
        return run.tailKnown == Run::Known::Yes;
    }

    // ":" and a port, a path, "?" and a query up to "#", and an anchor.
    bool matchWidenedTail(std::size_t position, Tail& tail) const {
        tail = Tail{};
        if (!matchPortAndPath(position, tail)) {
            return false;
        }
        if (position < size_ && text_[position] == '?') {
            const void* hash = std::memchr(text_ + position, '#', size_ - position);
            const std::size_t queryEnd =
                hash == nullptr ? size_ : static_cast<std::size_t>(static_cast<const char*>(hash) - text_);
            tail.query = view(position + 1, queryEnd);
            position = queryEnd;
        }
        return matchAnchor(position, tail);
    }

    bool matchTail(std::size_t position, Tail& tail) const {
        return matchPortAndPath(position, tail) && matchQueryAndAnchor(position, tail);
    }

    // ":" and a port, then a path, from `position`, which is moved past them;
    // false for a ":" without digits.
    bool matchPortAndPath(std::size_t& position, Tail& tail) const {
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
        return true;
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
        return matchAnchor(position, tail);
    }

    // Nothing more, or "#" and an anchor up to the end.
    bool matchAnchor(std::size_t position, Tail& tail) const {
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
    bool widened_;
    // The tail after an IPv6 literal.
    mutable Tail literalTail_;
};

// One 16-bit group of 1 to 4 hex digits from `position`; its end, or
// `position` when there is none.
std::size_t hexGroup(std::string_view text, std::size_t position, unsigned& value) {
    value = 0;
    std::size_t end = position;
    while (end < text.size() && end - position < 4) {
        const char c = text[end];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        ++end;
    }
    return end;
}

// RFC 3986 IPv4address: four dec-octets, no leading zeros.
bool parseIpv4Address(std::string_view text, unsigned char* bytes) {
    std::size_t position = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (position >= text.size() || text[position] != '.') {
                return false;
            }
            ++position;
        }
        const std::size_t begin = position;
        unsigned value = 0;
        while (position < text.size() && position - begin < 3 && text[position] >= '0' &&
               text[position] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
        }
        if (position == begin || value > 255 || (text[begin] == '0' && position - begin > 1)) {
            return false;
        }
        bytes[octet] = static_cast<unsigned char>(value);
    }
    return position == text.size();
}

}  // namespace

std::size_t nextQueryItem(std::string_view query, std::size_t position, std::string_view& name,
                          std::string_view& value) {
    const std::size_t equals = skip(query, position + 1, QueryText);
    const std::size_t end = skip(query, equals + 1, QueryText);
    name = query.substr(position + 1, equals - position - 1);
    value = query.substr(equals + 1, end - equals - 1);
    return end;
}

std::size_t nextWidenedQueryItem(std::string_view query, std::size_t position,
                                 std::string_view& name, std::string_view& value, bool& hasValue) {
    if (position < query.size() && !is(query[position], WidenedItem)) {
        ++position;  // the separator before this item
    }
    const std::size_t end = skip(query, position, WidenedItem);
    const std::string_view item = query.substr(position, end - position);
    const std::size_t equals = item.find('=');
    hasValue = equals != std::string_view::npos;
    name = item.substr(0, hasValue ? equals : item.size());
    value = hasValue ? item.substr(equals + 1) : std::string_view();
    return end;
}

bool parseIpv6Address(std::string_view text, unsigned char (&bytes)[16]) {
    unsigned groups[8] = {};
    int count = 0;
    int gap = -1;  // where "::" stands, in groups
    std::size_t position = 0;
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        gap = 0;
        position = 2;
    }
    unsigned char ipv4[4] = {};
    bool endsWithIpv4 = false;
    while (position < text.size()) {
        unsigned value = 0;
        const std::size_t end = hexGroup(text, position, value);
        if (end < text.size() && text[end] == '.') {
            // The last 32 bits as a dotted address.
            if (count > 6 || !parseIpv4Address(text.substr(position), ipv4)) {
                return false;
            }
            endsWithIpv4 = true;
            count += 2;
            position = text.size();
            break;
        }
        if (end == position || count == 8) {
            return false;
        }
        groups[count++] = value;
        position = end;
        if (position == text.size()) {
            break;
        }
        if (text[position] != ':' || ++position == text.size()) {
            return false;  // not a separator, or a lone ":" at the end
        }
        if (text[position] == ':') {
            if (gap >= 0) {
                return false;
            }
            gap = count;
            ++position;
        }
    }
    if (gap < 0 ? count != 8 : count > 7) {
        return false;
    }
    // The groups before "::", its zero groups, the groups after it, then
    // the dotted address.
    std::memset(bytes, 0, sizeof bytes);
    const int hexCount = endsWithIpv4 ? count - 2 : count;
    const int zeros = 8 - count;
    int unit = 0;
    for (int i = 0; i < hexCount; ++i) {
        if (i == gap) {
            unit += zeros;
        }
        bytes[2 * unit] = static_cast<unsigned char>(groups[i] >> 8);
        bytes[2 * unit + 1] = static_cast<unsigned char>(groups[i] & 0xff);
        ++unit;
    }
    if (endsWithIpv4) {
        std::memcpy(bytes + 12, ipv4, sizeof ipv4);
    }
    return true;
}

bool parseUrl(std::string_view text, UrlParts& parts) {
    UrlParts found;
    if (!Recogniser(text, false).parse(found) && !Recogniser(text, true).parse(found)) {
        return false;
    }
    parts = found;
    return true;
}

}  // namespace Velgar::Networking::detail
