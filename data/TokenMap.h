#pragma once
// The token map of a published list: token → file name and file name →
// token, both compared without regard to ASCII case. It is built once from
// the pairs of a rebuild and never changed after, so lookups need no lock of
// their own; the owner guards replacing it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Stream.h"

namespace svx {

struct TokenPair {
    std::string token;
    std::string file;
};

class TokenMap {
public:
    TokenMap() = default;
    // Later pairs win over earlier ones with an equal token or file name.
    explicit TokenMap(std::vector<TokenPair> pairs);
    TokenMap(TokenMap&&) = default;
    TokenMap& operator=(TokenMap&&) = default;
    TokenMap(const TokenMap&) = delete;
    TokenMap& operator=(const TokenMap&) = delete;

    // Null when unknown; valid while the map lives.
    const std::string* fileFor(std::string_view token) const;
    const std::string* tokenFor(std::string_view file) const;
    bool empty() const { return byToken_.empty(); }
    std::size_t size() const { return byToken_.size(); }
    // Every pair in the order given, shadowed ones included.
    const std::vector<TokenPair>& pairs() const { return pairs_; }

private:
    struct FoldedHash {
        std::size_t operator()(std::string_view s) const;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using Index = std::unordered_map<std::string_view, std::uint32_t, FoldedHash, FoldedEqual>;

    // The indexes point into the strings of pairs_, which is never changed
    // after construction; a move keeps its element storage.
    std::vector<TokenPair> pairs_;
    Index byToken_;
    Index byFile_;
};

// Reads an allowed-files text: one "token:file name" line each. The token is
// the leading run of bytes other than ':' and ' '; then that run is skipped.
// Lines with an empty token or file name are left out.
TokenMap readAllowedFiles(InStream& in);

// Writes the pairs as allowed-files lines.
void writeAllowedFiles(OutStream& out, const std::vector<TokenPair>& pairs);

}  // namespace svx
