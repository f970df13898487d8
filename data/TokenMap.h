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
std::size_t foldedHash(std::string_view s);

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
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    // Every pair in the order given, shadowed ones included.
    const std::vector<TokenPair>& pairs() const { return pairs_; }

private:
    // Open addressing with linear probing: a slot holds a pair index + 1, or
    // 0 when free. No allocation per entry, which a list of a million
    // tracks would feel in building and in freeing.
    using Slots = std::vector<std::uint32_t>;
    static std::size_t find(const Slots& slots, const std::vector<TokenPair>& pairs, std::string_view key,
                            std::string TokenPair::*field);
    void index(Slots& slots, std::uint32_t i, std::string TokenPair::*field);

    std::vector<TokenPair> pairs_;
    Slots byToken_;
    Slots byFile_;
    std::size_t count_ = 0;  // distinct tokens indexed
};

// Reads an allowed-files text: one "token:file name" line each. The token is
// the leading run of bytes other than ':' and ' '; then that run is skipped.
// Lines with an empty token or file name are left out.
TokenMap readAllowedFiles(InStream& in);

// Writes the pairs as allowed-files lines.
void writeAllowedFiles(OutStream& out, const std::vector<TokenPair>& pairs);

}  // namespace svx
