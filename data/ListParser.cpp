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
    EntryReader(TrackList& list, std::size_t itemLimit) : list_(list), itemLimit_(itemLimit) {}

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
                refused_ = list_.urlPrefix().size() + text.size() > LOCATION_BUFFER - 1;
                if (!refused_) location_.assign(text);
                break;
            case 1:
                if (!refused_) title_.decode(text);
                break;
            case 2:
                if (!refused_) artist_.decode(text);
                break;
            default:
                if (!refused_ && list_.size() < itemLimit_) {
                    album_.decode(text);
                    list_.add(location_, title_.text(), artist_.text(), album_.text());
                }
                break;
        }
        field_ = (field_ + 1) % 4;
    }

    TrackList& list_;
    const std::size_t itemLimit_;
    // A decoded field, in a buffer of the field's size.
    struct Field {
        char bytes[LIST_FIELD_BUFFER];
        std::size_t size = 0;
        void decode(std::string_view encoded) { size = percentDecodeInto(bytes, LIST_FIELD_BUFFER, encoded); }
        std::string_view text() const { return std::string_view(bytes, size); }
    };
    // The entry being read; reused, so an entry costs no allocation.
    std::string location_;
    Field title_, artist_, album_;
    int field_ = 0;         // which of its four tokens comes next
    bool refused_ = false;  // its location does not fit
    bool inSeparators_ = false;
    std::string partial_;  // a token cut by the end of a piece
};

}  // namespace

TrackList parseTrackList(const std::string& compressedBody, const std::string& urlPrefix,
                         std::size_t textLimit, std::size_t itemLimit) {
    TrackList list(urlPrefix);
    if (compressedBody.empty()) return list;
    // Entries deflate to some 16 to 24 bytes; this spares most regrowth of the index.
    list.reserve(std::min(itemLimit, compressedBody.size() / 16));
    EntryReader reader(list, itemLimit);
    int status = decompressTo(
        compressedBody, [&](std::string_view piece) { reader.feed(piece); }, textLimit);
    reader.finish(status == Z_OK);
    return list;
}

ItemList parseItemList(const std::string& compressedBody, const std::string& urlPrefix,
                       std::size_t textLimit, std::size_t itemLimit) {
    return parseTrackList(compressedBody, urlPrefix, textLimit, itemLimit).items();
}

}  // namespace svx
