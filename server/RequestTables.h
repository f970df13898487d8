#pragma once
// The two per-request tables handleRequest builds from a request and hands
// to the handlers: the header lines and the query parameters. Plain values,
// used by the one worker that handles the request.
#include <string>
#include <string_view>

#include "data/TextMap.h"

namespace svx {

// Header name → value. Names are kept lower-cased and compared without
// regard to case; a later line of the same name replaces the earlier value,
// and an empty value removes the name.
class HeaderMap {
public:
    void put(std::string_view name, std::string_view value);
    // The value, or "" when the name is absent.
    std::string get(std::string_view name) const;
    std::size_t size() const { return values_.size(); }

private:
    TextMap values_;
};

// Query parameter name → value, names compared without regard to case.
// Values are kept as they stand: no percent-decoding, no '+' translation.
class QueryParams {
public:
    // Throws Error("Duplicate items not allowed in this string list") when
    // the name is already present.
    void add(std::string_view name, std::string_view value);
    // The value of the name, or null when it is absent.
    const std::string* find(std::string_view name) const;

private:
    TextMap values_;
};

// Fills `params` from a request target: everything before the first '?'
// (and every '?') is skipped, then name=value pairs separated by runs of
// '&'; a pair without '=' gets the empty value. Throws as QueryParams::add.
void parseQuery(std::string_view target, QueryParams& params);

}  // namespace svx
