#pragma once
// The search box's text split into terms. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace svx {

// Spaces and tabs separate terms. A double quote toggles quoting; inside
// quotes spaces and tabs belong to the term. A closing quote ends the term,
// an opening quote does not (so `ab"c d"` is the one term "abc d"). Quotes
// are never part of a term. An empty phrase (two quotes together) ends the
// list there; an unclosed quote runs to the end of the text.
std::vector<std::string> splitSearchTerms(std::string_view text);

}  // namespace svx
