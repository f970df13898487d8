/*
 * Parses a SearchCriteria text by recursive descent into a flat vector of nodes, where AND and OR
 * nodes refer to their operands by index, then evaluates that tree against one track's fields. The
 * Parser writes straight into the SearchCriteria it is given, appending operands before the node
 * that joins them, so a parent's index is always greater than its children's. The first failure's
 * reason is recorded and -1 is passed back up. Relation values are folded once at parse time, so
 * eval compares them directly with the subject's already folded fields.
 */
#include "dlna/SearchCriteria.h"

#include "search/FoldedText.h"

namespace svx {

// One cursor, pos_, moves over text_. Each parse method returns the index of the node it added to
// out_.nodes_, or -1 after fail().
class SearchCriteria::Parser {
public:
    Parser(std::string_view text, SearchCriteria& out) : text_(text), out_(out) {}

    bool run(std::string& why) {
        skipSpace();
        // "*" alone, with or without surrounding spaces, becomes a single ALL node at index 0 that
        // matches every subject.
        if (text_.substr(pos_) == "*" || trimmedRest() == "*") {
            out_.nodes_.push_back(Node{});
            out_.root_ = 0;
            return true;
        }
        int root = orExp(0);
        skipSpace();
        // Text left over after a complete expression, such as a stray ')', refuses the criteria.
        // Without a recorded reason, the message gives the offset where parsing stopped.
        if (root < 0 || pos_ != text_.size()) {
            why = error_.empty() ? "unexpected text at " + std::to_string(pos_) : error_;
            return false;
        }
        out_.root_ = root;
        return true;
    }

private:
    std::string_view trimmedRest() const {
        std::string_view r = text_.substr(pos_);
        while (!r.empty() && isSpace(r.back())) r.remove_suffix(1);
        return r;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    }
    // Only the first reason is kept, so later failures met while unwinding do not replace it.
    int fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return -1;
    }
    // A word: letters, digits and ":@._-" (property names and operators).
    std::string_view word() {
        skipSpace();
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                        c == '@' || c == '.' || c == '_' || c == '-';
            if (!part) break;
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }
    bool keyword(std::string_view k) {
        skipSpace();
        std::size_t save = pos_;
        std::string_view w = word();
        if (w.size() == k.size()) {
            bool same = true;
            // Setting bit 0x20 lowercases ASCII letters, so "AND", "And" and "and" all match a
            // lowercase k. The whole word must match, so "android" is not "and". On a miss the
            // cursor is put back.
            for (std::size_t i = 0; i < k.size(); ++i) same = same && (w[i] | 0x20) == k[i];
            if (same) return true;
        }
        pos_ = save;
        return false;
    }
    int add(Node n) {
        // At most 512 nodes per criteria. Together with MAX_CRITERIA_LENGTH this bounds both
        // memory and eval's recursion.
        if (out_.nodes_.size() >= 512) return fail("too many terms");
        out_.nodes_.push_back(std::move(n));
        return static_cast<int>(out_.nodes_.size() - 1);
    }
    int orExp(int depth) {
        // Depth grows only at each '(', so more than MAX_CRITERIA_DEPTH levels of nested
        // parentheses are refused.
        if (depth > MAX_CRITERIA_DEPTH) return fail("nested too deeply");
        int left = andExp(depth);
        // Each operand is an andExp, so "and" binds first: a or b and c becomes OR(a, AND(b, c)).
        // Repeated operators fold to the left, so a or b or c is OR(OR(a, b), c).
        while (left >= 0 && keyword("or")) {
            int right = andExp(depth);
            if (right < 0) return -1;
            Node n;
            n.kind = Node::Kind::OR;
            n.left = left;
            n.right = right;
            left = add(std::move(n));
        }
        return left;
    }
    int andExp(int depth) {
        int left = primary(depth);
        while (left >= 0 && keyword("and")) {
            int right = primary(depth);
            if (right < 0) return -1;
            Node n;
            n.kind = Node::Kind::AND;
            n.left = left;
            n.right = right;
            left = add(std::move(n));
        }
        return left;
    }
    int primary(int depth) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '(') {
            ++pos_;
            int inner = orExp(depth + 1);
            skipSpace();
            if (inner < 0) return -1;
            // A '(' without its ')' fails here. A matched pair adds no node of its own: the inner
            // expression's index is returned.
            if (pos_ >= text_.size() || text_[pos_] != ')') return fail("a ')' is missing");
            ++pos_;
            return inner;
        }
        return relation();
    }
    int relation() {
        std::string_view property = word();
        if (property.empty()) return fail("a property is missing at " + std::to_string(pos_));
        Node n;
        n.kind = Node::Kind::REL;
        // Unknown property names become OTHER rather than being refused, so a criteria on
        // properties no track carries still parses. dc:creator is read as the artist.
        n.property = property == "dc:title"                               ? Property::TITLE
                     : property == "upnp:artist" || property == "dc:creator" ? Property::ARTIST
                     : property == "upnp:album"                              ? Property::ALBUM
                     : property == "upnp:class"                              ? Property::CLASS
                                                                             : Property::OTHER;
        skipSpace();
        // Two characters are taken so that "<=", ">=" and "!=" are matched before their
        // one-character prefixes. Near the end of the text, substr simply returns fewer
        // characters.
        std::string_view sym = text_.substr(pos_, 2);
        if (sym.starts_with("!=") || sym.starts_with("<=") || sym.starts_with(">=")) {
            n.op = sym[0] == '!' ? Op::NE : sym[0] == '<' ? Op::LE : Op::GE;
            pos_ += 2;
        } else if (!sym.empty() && (sym[0] == '=' || sym[0] == '<' || sym[0] == '>')) {
            n.op = sym[0] == '=' ? Op::EQ : sym[0] == '<' ? Op::LT : Op::GT;
            pos_ += 1;
        } else if (keyword("contains")) {
            n.op = Op::CONTAINS;
        } else if (keyword("doesnotcontain")) {
            n.op = Op::NOT_CONTAINS;
        } else if (keyword("startswith")) {
            n.op = Op::STARTS;
        } else if (keyword("derivedfrom")) {
            n.op = Op::DERIVED;
        } else if (keyword("exists")) {
            n.op = Op::EXISTS;
            // exists takes a bare true or false rather than a quoted value, and its node is
            // finished here.
            if (keyword("true")) {
                n.value = "true";
            } else if (keyword("false")) {
                n.value = "false";
            } else {
                return fail("exists takes true or false");
            }
            return add(std::move(n));
        } else {
            return fail("an operator is missing at " + std::to_string(pos_));
        }
        std::optional<std::string> value = quoted();
        if (!value) return fail("a quoted value is missing at " + std::to_string(pos_));
        // A class is compared as it is written; texts folded.
        n.value = n.property == Property::CLASS ? *value : foldForSearch(*value);
        return add(std::move(n));
    }
    std::optional<std::string> quoted() {
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
        ++pos_;
        std::string value;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return value;
            if (c == '\\') {
                if (pos_ >= text_.size()) return std::nullopt;
                char e = text_[pos_++];
                if (e != '"' && e != '\\') return std::nullopt;
                value += e;
                continue;
            }
            value += c;
        }
        return std::nullopt;
    }

    std::string_view text_;
    SearchCriteria& out_;
    std::size_t pos_ = 0;
    std::string error_;
};

std::optional<SearchCriteria> SearchCriteria::parse(std::string_view text, std::string* why) {
    std::string reason;
    if (text.size() > MAX_CRITERIA_LENGTH) {
        reason = "criteria over 4 KiB";
    } else {
        SearchCriteria c;
        Parser p(text, c);
        if (p.run(reason)) return c;
    }
    // why is written only on failure; a successful parse leaves it untouched.
    if (why) *why = reason;
    return std::nullopt;
}

bool SearchCriteria::matches(const SearchSubject& subject) const { return eval(root_, subject); }

bool SearchCriteria::mayMatchTracks() const {
    static const SearchSubject probe{"", "", "", "object.item.audioItem.musicTrack"};
    // A criteria of a class alone tells; with texts involved, tracks may match.
    for (const Node& n : nodes_)
        if (n.kind == Node::Kind::REL && n.property != Property::CLASS) return true;
    // Only class relations reach this point. They are tried on a probe musicTrack with empty
    // texts: upnp:class derivedfrom "object.item" holds there and gives true, while derivedfrom
    // "object.container" gives false.
    return eval(root_, probe);
}

bool SearchCriteria::eval(int index, const SearchSubject& s) const {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    switch (n.kind) {
        case Node::Kind::ALL: return true;
        case Node::Kind::AND: return eval(n.left, s) && eval(n.right, s);
        case Node::Kind::OR: return eval(n.left, s) || eval(n.right, s);
        case Node::Kind::REL: break;
    }
    if (n.property == Property::OTHER) {
        // A property no track of ours carries: it does not exist, and no
        // relation on it holds.
        return n.op == Op::EXISTS ? n.value == "false" : n.op == Op::NE || n.op == Op::NOT_CONTAINS;
    }
    // The four known properties are always present on a track, so exists true holds and exists
    // false does not.
    if (n.op == Op::EXISTS) return n.value == "true";
    std::string_view field = n.property == Property::TITLE    ? s.title
                             : n.property == Property::ARTIST ? s.artist
                             : n.property == Property::ALBUM  ? s.album
                                                              : s.upnpClass;
    const std::string_view v = n.value;
    switch (n.op) {
        case Op::EQ: return field == v;
        case Op::NE: return field != v;
        // Ordering compares the folded texts bytewise, as string_view does: "abc" < "abd" and "ab"
        // < "abc".
        case Op::LT: return field < v;
        case Op::LE: return field <= v;
        case Op::GT: return field > v;
        case Op::GE: return field >= v;
        case Op::CONTAINS: return field.find(v) != std::string_view::npos;
        case Op::NOT_CONTAINS: return field.find(v) == std::string_view::npos;
        case Op::STARTS: return field.starts_with(v);
        // Matches the class itself or a class below it. Checked against "object.item", the class
        // object.item.audioItem.musicTrack matches because the next character is '.'. Against
        // "object.it" it fails, because the next character is 'e'.
        case Op::DERIVED: return field.starts_with(v) && (field.size() == v.size() || field[v.size()] == '.');
        case Op::EXISTS: return true;
    }
    return false;
}

}  // namespace svx
