#pragma once
// The token map of a published list: token → file name and file name →
// token, both compared without regard to ASCII case. It is built once from
// the pairs of a rebuild and never changed after, so lookups need no lock of
// their own; the owner guards replacing it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

namespace svx {

struct TokenPair {
    std::string token;
    std::string file;
};

// A hash of the text with ASCII letters folded to lower case.
std::uint32_t foldedHash(std::string_view s);

// A set of texts compared without regard to ASCII case, by open addressing
// with linear probing: no allocation per entry, which a list of a million
// tracks would feel in building and in freeing. It holds numbers (say,
// indexes into a table the caller keeps); `keyOf(n)` gives the text of n.
class FoldedIndex {
public:
    // Sized for up to `count` entries; grows past that.
    explicit FoldedIndex(std::size_t count = 0) { reset(count); }
    void reset(std::size_t count);
    // The number stored under `key`, or -1. `keyOf` maps numbers to texts.
    template <typename KeyOf>
    std::int64_t find(std::string_view key, KeyOf&& keyOf) const {
        if (slots_.empty()) return -1;
        std::uint32_t h = foldedHash(key);
        const Slot& s = slots_[probe(key, h, keyOf)];
        return s.value ? static_cast<std::int64_t>(s.value - 1) : -1;
    }
    // Stores `value` under `key`; one stored before under an equal key is
    // replaced. Returns false when there was one.
    template <typename KeyOf>
    bool put(std::string_view key, std::uint32_t value, KeyOf&& keyOf) {
        if ((used_ + 1) * 2 > slots_.size()) grow(keyOf);
        std::uint32_t h = foldedHash(key);
        Slot& s = slots_[probe(key, h, keyOf)];
        bool fresh = s.value == 0;
        if (fresh) ++used_;
        s = Slot{h, value + 1};
        return fresh;
    }
    std::size_t size() const { return used_; }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t value = 0;  // stored number + 1; 0 when free
    };
    template <typename KeyOf>
    std::size_t probe(std::string_view key, std::uint32_t h, KeyOf& keyOf) const {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            const Slot& s = slots_[at];
            if (s.value == 0 || (s.hash == h && equalFolded(keyOf(s.value - 1), key))) return at;
        }
    }
    template <typename KeyOf>
    void grow(KeyOf& keyOf) {
        std::vector<Slot> old = std::move(slots_);
        reset(old.size());
        for (const Slot& s : old) {
            if (!s.value) continue;
            slots_[probe(keyOf(s.value - 1), s.hash, keyOf)] = s;
            ++used_;
        }
    }
    static bool equalFolded(std::string_view a, std::string_view b);

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

class TokenMap {
public:
    TokenMap() = default;
    // Later pairs win over earlier ones with an equal token or file name.
    // Pairs with an empty token or file name are kept but not indexed.
    explicit TokenMap(std::vector<TokenPair> pairs);
    TokenMap(TokenMap&& other) noexcept { *this = std::move(other); }
    TokenMap& operator=(TokenMap&& other) noexcept;
    TokenMap(const TokenMap&) = delete;
    TokenMap& operator=(const TokenMap&) = delete;

    // Null when unknown; valid while the map lives.
    const std::string* fileFor(std::string_view token) const;
    const std::string* tokenFor(std::string_view file) const;
    bool empty() const { return byToken_.size() == 0; }
    std::size_t size() const { return byToken_.size(); }
    // Every pair in the order given, shadowed ones included.
    const std::vector<TokenPair>& pairs() const { return pairs_; }

private:
    std::vector<TokenPair> pairs_;
    FoldedIndex byToken_;  // indexes into pairs_
    FoldedIndex byFile_;
};

// Reads an allowed-files text: one "token:file name" line each. The token is
// the leading run of bytes other than ':' and ' '; then that run is skipped.
// Lines with an empty token or file name are left out.
TokenMap readAllowedFiles(InStream& in);

// Writes the pairs as allowed-files lines.
void writeAllowedFiles(OutStream& out, const std::vector<TokenPair>& pairs);

}  // namespace svx
