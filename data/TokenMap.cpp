#include "data/TokenMap.h"

#include "data/TextMap.h"

namespace svx {

std::size_t TokenMap::FoldedHash::operator()(std::string_view s) const {
    // FNV-1a over the lower-cased bytes.
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(asciiLower(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
}

bool TokenMap::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return equalsIgnoreCase(a, b);
}

TokenMap::TokenMap(std::vector<TokenPair> pairs) : pairs_(std::move(pairs)) {
    byToken_.reserve(pairs_.size());
    byFile_.reserve(pairs_.size());
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        const TokenPair& p = pairs_[i];
        if (p.token.empty() || p.file.empty()) continue;
        // insert_or_assign keeps the first key's view, which stays valid.
        byToken_.insert_or_assign(std::string_view(p.token), static_cast<std::uint32_t>(i));
        byFile_.insert_or_assign(std::string_view(p.file), static_cast<std::uint32_t>(i));
    }
}

const std::string* TokenMap::fileFor(std::string_view token) const {
    auto it = byToken_.find(token);
    return it == byToken_.end() ? nullptr : &pairs_[it->second].file;
}

const std::string* TokenMap::tokenFor(std::string_view file) const {
    auto it = byFile_.find(file);
    return it == byFile_.end() ? nullptr : &pairs_[it->second].token;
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
