#include "data/ListParser.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "data/FieldCodec.h"

namespace svx {

namespace {

constexpr int FIELDS_PER_ENTRY = 4;

// The inflated text, cut after its last ':' when the stream was not whole,
// so a field that arrived only in part is never taken for the whole field.
std::string inflateText(const std::string& body, std::size_t textLimit) {
    MemoryInStream in(body);
    MemoryOutStream out;
    int status = decompressStream(in, out, textLimit);
    std::string text = out.take();
    if (status != Z_OK) {
        std::size_t lastSeparator = text.rfind(':');
        text.resize(lastSeparator == std::string::npos ? 0 : lastSeparator + 1);
    }
    return text;
}

}  // namespace

ItemList parseItemList(const std::string& compressedBody, const std::string& urlPrefix,
                       std::size_t textLimit) {
    ItemList items;
    if (compressedBody.empty()) return items;
    const std::string text = inflateText(compressedBody, textLimit);
    items.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')) / FIELDS_PER_ENTRY);

    // Tokens are runs of bytes other than ':'; each is followed by a run of
    // ':' (a doubled separator does not make an empty field).
    const char* p = text.data();
    const char* const end = p + text.size();
    MediaItem item;
    int field = 0;
    bool refused = false;
    while (p < end) {
        const auto* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<std::size_t>(end - p)));
        const char* tokenEnd = colon ? colon : end;
        std::string_view token(p, static_cast<std::size_t>(tokenEnd - p));
        p = tokenEnd;
        while (p < end && *p == ':') ++p;

        switch (field) {
            case 0:
                refused = urlPrefix.size() + token.size() > LOCATION_BUFFER - 1;
                if (!refused) {
                    item.location.assign(urlPrefix);
                    item.location.append(token);
                }
                break;
            case 1:
                if (!refused) percentDecodeTo(item.title, token, LIST_FIELD_BUFFER);
                break;
            case 2:
                if (!refused) percentDecodeTo(item.artist, token, LIST_FIELD_BUFFER);
                break;
            default:
                if (!refused) {
                    percentDecodeTo(item.album, token, LIST_FIELD_BUFFER);
                    items.push_back(std::move(item));
                    item = MediaItem();
                }
                break;
        }
        field = (field + 1) % FIELDS_PER_ENTRY;
    }
    return items;
}

}  // namespace svx
