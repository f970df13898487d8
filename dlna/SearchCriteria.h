#pragma once
// ContentDirectory's SearchCriteria: relations on properties (=, !=, <, <=,
// >, >=, contains, doesNotContain, startsWith, derivedfrom, exists) joined
// by "and" and "or" (and binds first) with parentheses, values in double
// quotes with \" and \\ escapes, and "*" for everything. Texts are compared
// folded as the search/ module folds them (case and accents), so "bjork"
// finds "Björk". Length and nesting are bounded.
//
// Threads: parsed by one thread; a parsed criteria is then read-only and
// may be matched from any number at once.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svx {

inline constexpr std::size_t MAX_CRITERIA_LENGTH = 4096;
inline constexpr int MAX_CRITERIA_DEPTH = 16;

// What a search looks at of one track: its folded artist, title and album
// (as search/ folds them) and its class.
struct SearchSubject {
    std::string_view artist, title, album;
    std::string_view upnpClass;
};

class SearchCriteria {
public:
    // nullopt, with the reason in `why`, when `text` is not a criteria.
    static std::optional<SearchCriteria> parse(std::string_view text, std::string* why = nullptr);

    bool matches(const SearchSubject& subject) const;
    // Whether only items of class object.item.audioItem (or below) or all
    // objects could match: false when it asks for containers alone.
    bool mayMatchTracks() const;

private:
    enum class Property { TITLE, ARTIST, ALBUM, CLASS, OTHER };
    enum class Op { EQ, NE, LT, LE, GT, GE, CONTAINS, NOT_CONTAINS, STARTS, DERIVED, EXISTS };
    struct Node {
        enum class Kind { ALL, AND, OR, REL } kind = Kind::ALL;
        int left = -1, right = -1;  // AND, OR
        Property property = Property::OTHER;
        Op op = Op::EQ;
        std::string value;  // folded; for EXISTS "true" or "false"
    };
    class Parser;
    bool eval(int node, const SearchSubject& s) const;

    std::vector<Node> nodes_;
    int root_ = 0;
};

}  // namespace svx
