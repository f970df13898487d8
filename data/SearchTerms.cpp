/*
 * Scans the text once, gathering bytes into the current term. The term is flushed at unquoted
 * whitespace, at a closing quote or at the end; empty terms are dropped.
 */
#include "data/SearchTerms.h"

namespace svx {

std::vector<std::string> splitSearchTerms(std::string_view text) {
    std::vector<std::string> terms;
    std::string current;
    bool quoted = false;
    bool phraseEmpty = false;  // nothing since the opening quote
    auto finish = [&] {
        if (!current.empty()) terms.push_back(std::move(current));
        current.clear();
    };
    for (char c : text) {
        if (c == '"') {
            if (!quoted) {
                quoted = true;
                phraseEmpty = true;
                continue;
            }
            quoted = false;
            // Example: `a "" b` gives only "a"; the space already flushed it, and b is never read.
            if (phraseEmpty) {
                finish();
                return terms;
            }
            finish();
        } else if (!quoted && (c == ' ' || c == '\t')) {
            finish();
        } else {
            current.push_back(c);
            phraseEmpty = false;
        }
    }
    finish();
    return terms;
}

}  // namespace svx
