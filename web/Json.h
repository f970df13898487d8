#pragma once
// A small JSON writer for the page's answers. Texts from peers are bytes in
// any code page: they are written as valid UTF-8 (bytes that are not UTF-8
// read as Latin-1), escaped so that no text can end the string or the
// surrounding script. Pure; one thread per writer.
#include <cstdint>
#include <string>
#include <string_view>

namespace svx {

class JsonWriter {
public:
    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }
    // The name of the next member of an object.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(std::size_t number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    JsonWriter& open(char c);
    JsonWriter& close(char c);
    void separate();

    std::string out_;
    bool first_ = true;     // nothing written yet in the current container
    bool afterKey_ = false;  // a key was written; its value comes next
};

// `text` as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace svx
