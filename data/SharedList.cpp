#include "data/SharedList.h"

#include <cstdint>

#include "data/Compression.h"
#include "data/FileToken.h"
#include "data/ListWriter.h"
#include "data/TextMap.h"

namespace svx {

namespace {

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Replaces the allowed-files file by `first` followed by `then`.
void commitAllowedFiles(const std::string& path, const std::vector<const TokenPair*>& first,
                        const std::vector<TokenPair>& then) {
    AtomicFileWriter out(path);
    for (const TokenPair* p : first) {
        out.write(p->token);
        out.put(':');
        out.writeLine(p->file);
    }
    writeAllowedFiles(out, then);
    out.commit();
}

// Tokens in use, compared without regard to case: item numbers whose token
// is in `tokens`.
class TokenSet {
public:
    explicit TokenSet(const std::vector<std::string>& tokens) : tokens_(tokens), index_(tokens.size()) {}
    bool contains(std::string_view token) const { return index_.find(token, KeyOf{tokens_}) >= 0; }
    // Adds item i's token; false when an equal one is in use.
    bool add(std::uint32_t i) {
        if (contains(tokens_[i])) return false;
        index_.put(tokens_[i], i, KeyOf{tokens_});
        return true;
    }

private:
    struct KeyOf {
        const std::vector<std::string>& tokens;
        std::string_view operator()(std::uint32_t i) const { return tokens[i]; }
    };
    const std::vector<std::string>& tokens_;
    FoldedIndex index_;
};

}  // namespace

bool hasControlByte(std::string_view name) {
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

bool isWellFormedToken(std::string_view token) {
    std::size_t dot = token.find('.');
    std::string_view stem = token.substr(0, dot);
    if (stem.empty()) return false;
    for (char c : stem)
        if (!isAsciiAlnum(c)) return false;
    if (dot == std::string_view::npos) return true;
    std::string_view extension = token.substr(dot + 1);
    if (extension.empty()) return false;
    for (char c : extension)
        if (!isAsciiAlnum(c)) return false;
    return true;
}

PublishResult publishSharedList(const ItemList& items, const std::vector<std::string>& keptTokens,
                                const TokenMap& previous, const SharedListPaths& paths,
                                const std::function<void(const std::string&)>& logError) {
    PublishResult result;
    result.tokens.resize(items.size());

    TokenSet used(result.tokens);
    std::vector<std::string> names(items.size());
    std::vector<bool> publish(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        names[i] = items[i].location;
        if (!isShareable(names[i])) continue;
        if (hasControlByte(names[i])) {
            result.refused.push_back(names[i]);
            continue;
        }
        publish[i] = true;
        if (i >= keptTokens.size() || !isWellFormedToken(keptTokens[i])) continue;
        const std::string* before = previous.fileFor(keptTokens[i]);
        if (before && *before != names[i]) continue;  // a peer may hold it for another file
        result.tokens[i] = keptTokens[i];
        if (!used.add(static_cast<std::uint32_t>(i))) result.tokens[i].clear();
    }

    std::vector<TokenPair> pairs;
    pairs.reserve(items.size());
    MemoryOutStream body;
    try {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!publish[i]) continue;
            std::string& token = result.tokens[i];
            if (token.empty()) {
                // A fresh token never repeats one in use now or one a peer may
                // still hold from the previous list: that one named another
                // file, or this file as it was before it changed.
                do {
                    token = makeFileToken(names[i], static_cast<int>(i));
                } while (previous.fileFor(token) || used.contains(token));
                used.add(static_cast<std::uint32_t>(i));
            }
            const MediaItem& item = items[i];
            writeListEntry(body, token, item.title.empty() ? std::string_view(names[i]) : item.title,
                           item.artist, item.album);
            pairs.push_back(TokenPair{token, std::move(names[i])});
        }

        // Compress into memory first: a failing disk must not leave a cut list.
        MemoryInStream source(body.take());
        MemoryOutStream compressed;
        bool failed = false;
        compressStream(source, compressed, [&](const std::string& text) {
            failed = true;
            logError(text);
        });
        if (failed) {
            result.tokens.assign(items.size(), "");
            return result;
        }

        TokenMap fresh(std::move(pairs));
        // Pairs of the old map that the new one lacks: the old list, still on
        // disk until its replace, may name them.
        std::vector<const TokenPair*> stale;
        for (const TokenPair& p : previous.pairs()) {
            const std::string* file = fresh.fileFor(p.token);
            if (!file || *file != p.file) stale.push_back(&p);
        }
        commitAllowedFiles(paths.allowed, stale, fresh.pairs());
        {
            AtomicFileWriter list(paths.list);
            list.write(compressed.str());
            list.commit();
        }
        result.written = true;
        if (!stale.empty()) {
            try {
                commitAllowedFiles(paths.allowed, {}, fresh.pairs());
            } catch (const Error& e) {
                // The union stays on disk; serve it, as a restart would.
                logError("Error rebuilding shared list: " + e.message());
                std::vector<TokenPair> all;
                for (const TokenPair* p : stale) all.push_back(*p);
                all.insert(all.end(), fresh.pairs().begin(), fresh.pairs().end());
                fresh = TokenMap(std::move(all));
            }
        }
        result.map = std::move(fresh);
    } catch (const Error& e) {
        logError("Error rebuilding shared list: " + e.message());
        result.tokens.assign(items.size(), "");
    }
    return result;
}

}  // namespace svx
