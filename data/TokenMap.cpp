#include "data/TokenMap.h"

#include "data/TextMap.h"

namespace svx {

std::size_t foldedHash(std::string_view s) {
    // FNV-1a over the lower-cased bytes, its high bits folded in.
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(asciiLower(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

TokenMap::TokenMap(std::vector<TokenPair> pairs) : pairs_(std::move(pairs)) {
    std::size_t capacity = 16;
    while (capacity < pairs_.size() * 2) capacity *= 2;
    byToken_.assign(capacity, 0);
    byFile_.assign(capacity, 0);
    for (std::uint32_t i = 0; i < pairs_.size(); ++i) {
        const TokenPair& p = pairs_[i];
        if (p.token.empty() || p.file.empty()) continue;
        index(byToken_, i, &TokenPair::token);
        index(byFile_, i, &TokenPair::file);
    }
}

TokenMap& TokenMap::operator=(TokenMap&& other) noexcept {
    pairs_ = std::move(other.pairs_);
    byToken_ = std::move(other.byToken_);
    byFile_ = std::move(other.byFile_);
    count_ = other.count_;
    other.pairs_.clear();
    other.byToken_.clear();
    other.byFile_.clear();
    other.count_ = 0;
    return *this;
}

std::size_t TokenMap::find(const Slots& slots, const std::vector<TokenPair>& pairs, std::string_view key,
                           std::string TokenPair::*field) {
    std::size_t mask = slots.size() - 1;
    for (std::size_t at = foldedHash(key) & mask;; at = (at + 1) & mask) {
        std::uint32_t slot = slots[at];
        if (slot == 0 || equalsIgnoreCase(pairs[slot - 1].*field, key)) return at;
    }
}

void TokenMap::index(Slots& slots, std::uint32_t i, std::string TokenPair::*field) {
    std::size_t at = find(slots, pairs_, pairs_[i].*field, field);
    if (slots[at] == 0 && field == &TokenPair::token) ++count_;
    slots[at] = i + 1;
}

const std::string* TokenMap::fileFor(std::string_view token) const {
    if (byToken_.empty()) return nullptr;
    std::uint32_t slot = byToken_[find(byToken_, pairs_, token, &TokenPair::token)];
    return slot ? &pairs_[slot - 1].file : nullptr;
}

const std::string* TokenMap::tokenFor(std::string_view file) const {
    if (byFile_.empty()) return nullptr;
    std::uint32_t slot = byFile_[find(byFile_, pairs_, file, &TokenPair::file)];
    return slot ? &pairs_[slot - 1].token : nullptr;
}

TokenMap readAllowedFiles(InStream& in) {
    std::vector<TokenPair> pairs;
    while (!in.atEnd()) {
        std::string line = in.line();
        std::size_t i = 0;
        while (i < line.size() && line[i] != ':' && line[i] != ' ') ++i;
        std::size_t fileStart = i;
        while (fileStart < line.size() && (line[fileStart] == ':' || line[fileStart] == ' ')) ++fileStart;
        if (i == 0 || fileStart == line.size()) continue;
        pairs.push_back(TokenPair{line.substr(0, i), line.substr(fileStart)});
    }
    return TokenMap(std::move(pairs));
}

void writeAllowedFiles(OutStream& out, const std::vector<TokenPair>& pairs) {
    for (const TokenPair& p : pairs) {
        out.write(p.token);
        out.put(':');
        out.writeLine(p.file);
    }
}

}  // namespace svx
