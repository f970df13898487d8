#pragma once
// A set of byte values, used to read tokens ("every byte except ':'").
#include <bitset>
#include <string_view>

namespace svx {

class CharSet {
public:
    CharSet() = default;
    // The set of the given bytes.
    static CharSet of(std::string_view bytes) {
        CharSet s;
        for (unsigned char c : bytes) s.bits_.set(c);
        return s;
    }
    // Every byte except the given ones.
    static CharSet allBut(std::string_view bytes) {
        CharSet s = of(bytes);
        s.bits_.flip();
        return s;
    }
    bool contains(unsigned char c) const { return bits_.test(c); }

private:
    std::bitset<256> bits_;
};

}  // namespace svx
