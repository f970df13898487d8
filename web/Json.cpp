/*
 * Builds JSON text by appending to one string. jsonString passes text through displayText and then
 * escapes it into a quoted literal. JsonWriter places commas with two flags: separate runs before
 * every key, value and opening bracket. A key sets afterKey_ so that its value gets no comma, and
 * first_ marks the start of each container.
 */
#include "web/Json.h"

#include <cstdio>

#include "search/FoldedText.h"

namespace svx {

std::string jsonString(std::string_view text) {
    const std::string utf8 = displayText(text);
    std::string out = "\"";
    out.reserve(utf8.size() + 2);
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // "</script>" and "<!--" never appear, whatever the text.
            case '<': out += "\\u003c"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // Writing [1,2]: the 1 finds first_ set by open and writes no comma, and the 2 finds it clear.
    if (!first_) out_ += ',';
    first_ = false;
}

JsonWriter& JsonWriter::open(char c) {
    separate();
    out_ += c;
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::close(char c) {
    out_ += c;
    // One flag serves every level. The container returned to has just gained this one as an item,
    // so it is no longer empty and its next item needs a comma.
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    out_ += jsonString(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    out_ += jsonString(text);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

}  // namespace svx
