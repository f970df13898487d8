/*
 * Implements the case-folded hash and index sizing behind FoldedIndex, builds TokenMap's two
 * indexes over its pairs vector, and reads and writes allowed-files lines.
 */
#include "data/TokenMap.h"

#include "data/TextMap.h"

namespace svx {

std::uint32_t foldedHash(std::string_view s) {
    // FNV-1a over the lower-cased bytes, its high half folded in.
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(asciiLower(c));
        h *= 1099511628211ull;
    }
    // Folding the high half in lets the low bits, which the probe masks with, depend on every
    // byte.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void FoldedIndex::reset(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    used_ = 0;
}

bool FoldedIndex::equalFolded(std::string_view a, std::string_view b) { return equalsIgnoreCase(a, b); }

TokenMap::TokenMap(std::vector<TokenPair> pairs)
    : pairs_(std::move(pairs)), byToken_(pairs_.size()), byFile_(pairs_.size()) {
    auto token = [this](std::uint32_t i) -> std::string_view { return pairs_[i].token; };
    auto file = [this](std::uint32_t i) -> std::string_view { return pairs_[i].file; };
    for (std::uint32_t i = 0; i < pairs_.size(); ++i) {
        const TokenPair& p = pairs_[i];
        // put replaces an equal key, so the later pair wins in each index on its own.
        if (p.token.empty() || p.file.empty()) continue;
        byToken_.put(p.token, i, token);
        byFile_.put(p.file, i, file);
    }
}

TokenMap& TokenMap::operator=(TokenMap&& other) noexcept {
    pairs_ = std::move(other.pairs_);
    byToken_ = std::move(other.byToken_);
    byFile_ = std::move(other.byFile_);
    // The source is left as a valid empty map whose indexes point at nothing.
    other.pairs_.clear();
    other.byToken_.reset(0);
    other.byFile_.reset(0);
    return *this;
}

const std::string* TokenMap::fileFor(std::string_view token) const {
    std::int64_t i = byToken_.find(token, [this](std::uint32_t n) -> std::string_view { return pairs_[n].token; });
    // The pointer is into pairs_, and stays valid until this map is assigned or destroyed.
    return i < 0 ? nullptr : &pairs_[i].file;
}

const std::string* TokenMap::tokenFor(std::string_view file) const {
    std::int64_t i = byFile_.find(file, [this](std::uint32_t n) -> std::string_view { return pairs_[n].file; });
    return i < 0 ? nullptr : &pairs_[i].token;
}

TokenMap readAllowedFiles(InStream& in) {
    std::vector<TokenPair> pairs;
    while (!in.atEnd()) {
        std::string line = in.line();
        std::size_t i = 0;
        while (i < line.size() && line[i] != ':' && line[i] != ' ') ++i;
        std::size_t fileStart = i;
        while (fileStart < line.size() && (line[fileStart] == ':' || line[fileStart] == ' ')) ++fileStart;
        // An empty line, or one with no token or no file name, is skipped rather than failing the
        // read.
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
