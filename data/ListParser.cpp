#include "data/ListParser.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "data/FieldCodec.h"

namespace svx {

namespace {

// Splits the text into tokens as it is inflated, so the whole text is never
// held: a token is a run of bytes other than ':', and the run of ':' after it
// is skipped (a doubled separator does not make an empty field). Every four
// tokens make one item.
class EntryReader {
public:
    EntryReader(ItemList& items, const std::string& urlPrefix, std::size_t itemLimit)
        : items_(items), urlPrefix_(urlPrefix), itemLimit_(itemLimit) {}

    void feed(std::string_view piece) {
        const char* p = piece.data();
        const char* const end = p + piece.size();
        while (p < end) {
            if (inSeparators_) {
                while (p < end && *p == ':') ++p;
                if (p == end) return;
                inSeparators_ = false;
            }
            const auto* colon =
                static_cast<const char*>(std::memchr(p, ':', static_cast<std::size_t>(end - p)));
            if (!colon) {
                partial_.append(p, end);  // the token goes on in the next piece
                return;
            }
            if (partial_.empty()) {
                token(std::string_view(p, static_cast<std::size_t>(colon - p)));
            } else {
                partial_.append(p, colon);
                token(partial_);
                partial_.clear();
            }
            p = colon;
            inSeparators_ = true;
        }
    }

    // Takes a token still open at the end of the text when the text is
    // whole; in a cut text it may be a field that arrived only in part.
    void finish(bool whole) {
        if (whole && !partial_.empty()) token(partial_);
    }

private:
    void token(std::string_view text) {
        switch (field_) {
            case 0:
                refused_ = urlPrefix_.size() + text.size() > LOCATION_BUFFER - 1;
                if (!refused_) {
                    item_.location.reserve(urlPrefix_.size() + text.size());
                    item_.location.assign(urlPrefix_);
                    item_.location.append(text);
                }
                break;
            case 1:
                if (!refused_) percentDecodeTo(item_.title, text, LIST_FIELD_BUFFER);
                break;
            case 2:
                if (!refused_) percentDecodeTo(item_.artist, text, LIST_FIELD_BUFFER);
                break;
            default:
                if (!refused_ && items_.size() < itemLimit_) {
                    percentDecodeTo(item_.album, text, LIST_FIELD_BUFFER);
                    items_.push_back(std::move(item_));
                    item_ = MediaItem();
                }
                break;
        }
        field_ = (field_ + 1) % 4;
    }

    ItemList& items_;
    const std::string& urlPrefix_;
    const std::size_t itemLimit_;
    MediaItem item_;        // the entry being read
    int field_ = 0;         // which of its four tokens comes next
    bool refused_ = false;  // its location does not fit
    bool inSeparators_ = false;
    std::string partial_;  // a token cut by the end of a piece
};

}  // namespace

ItemList parseItemList(const std::string& compressedBody, const std::string& urlPrefix,
                       std::size_t textLimit, std::size_t itemLimit) {
    ItemList items;
    if (compressedBody.empty()) return items;
    // Entries deflate to some 16 to 24 bytes; this spares most regrowth.
    items.reserve(std::min(itemLimit, compressedBody.size() / 16));
    EntryReader reader(items, urlPrefix, itemLimit);
    int status = decompressTo(
        compressedBody, [&](std::string_view piece) { reader.feed(piece); }, textLimit);
    reader.finish(status == Z_OK);
    return items;
}

}  // namespace svx
