/*
 * Builds the per-request header and query tables. HeaderMap keeps lower-cased names, and a later
 * value replaces an earlier one. QueryParams refuses repeated names, and parseQuery walks a
 * target's query text into it.
 */
#include "server/RequestTables.h"

#include "platform/Error.h"

namespace svx {

void HeaderMap::put(std::string_view name, std::string_view value) {
    std::string key = lowerAscii(name);
    // An empty value erases any earlier line of the same name, so "Accept:" after "Accept: x"
    // leaves no entry.
    if (value.empty()) {
        values_.erase(key);
        return;
    }
    values_[std::move(key)] = std::string(value);
}

std::string HeaderMap::get(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

void QueryParams::add(std::string_view name, std::string_view value) {
    // emplace leaves the table unchanged and reports false when the name exists, which turns into
    // the throw.
    if (!values_.emplace(std::string(name), std::string(value)).second) {
        throw Error("Duplicate items not allowed in this string list");
    }
}

const std::string* QueryParams::find(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

namespace {

// Moves `pos` past every `c`.
void skipRun(std::string_view s, std::size_t& pos, char c) {
    while (pos < s.size() && s[pos] == c) ++pos;
}

// The characters from `pos` up to the next `c` (or the end); `pos` is left on it.
std::string_view upTo(std::string_view s, std::size_t& pos, char c) {
    std::size_t end = s.find(c, pos);
    if (end == std::string_view::npos) end = s.size();
    std::string_view part = s.substr(pos, end - pos);
    pos = end;
    return part;
}

}  // namespace

void parseQuery(std::string_view target, QueryParams& params) {
    // For "/playlist?id=7&&x", the scan starts after '?' and stores id→"7". It skips both '&', and
    // then upTo finds no '=', so "x" runs to the end and gets the empty value.
    std::size_t pos = target.find('?');
    if (pos == std::string_view::npos) return;
    skipRun(target, pos, '?');
    while (pos < target.size()) {
        std::string_view name = upTo(target, pos, '=');
        skipRun(target, pos, '=');
        std::string_view value = upTo(target, pos, '&');
        skipRun(target, pos, '&');
        params.add(name, value);
    }
}

}  // namespace svx
