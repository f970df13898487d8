/*
 * Supplies ASCII-only case folding and a transparent case-insensitive ordering for TextMap. The
 * ordering lets a string_view search the map without building a std::string.
 */
#pragma once
// A sorted map of texts whose keys compare without regard to ASCII case.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace svx {

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // Comparing as unsigned char sorts bytes of 0x80 and above after ASCII on every
            // platform, whatever the signedness of char.
            return static_cast<unsigned char>(asciiLower(x)) < static_cast<unsigned char>(asciiLower(y));
        });
    }
};

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

using TextMap = std::map<std::string, std::string, CaseInsensitiveLess>;

}  // namespace svx
