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
    // `full` is asked after every entry kept; it may replace the list.
    EntryReader(TrackList& list, std::size_t itemLimit, std::size_t byteLimit, std::function<void()> full = {})
        : list_(&list), itemLimit_(itemLimit), byteLimit_(byteLimit), full_(std::move(full)) {}

    void useList(TrackList& list) { list_ = &list; }
    std::size_t kept() const { return kept_; }
    std::size_t seen() const { return seen_; }
    // Bytes held by pieces already handed over.
    void addHandedBytes(std::size_t bytes) { handedBytes_ += bytes; }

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
                refused_ = list_->urlPrefix().size() + text.size() > LOCATION_BUFFER - 1;
                if (!refused_) location_.assign(text);
                break;
            case 1:
                if (!refused_) title_.decode(text);
                break;
            case 2:
                if (!refused_) artist_.decode(text);
                break;
            default:
                if (refused_) break;
                ++seen_;
                if (kept_ < itemLimit_ && handedBytes_ + list_->bytesHeld() < byteLimit_) {
                    album_.decode(text);
                    list_->add(location_, title_.text(), artist_.text(), album_.text());
                    ++kept_;
                    if (full_) full_();
                }
                break;
        }
        field_ = (field_ + 1) % 4;
    }

    TrackList* list_;
    const std::size_t itemLimit_;
    const std::size_t byteLimit_;
    std::function<void()> full_;
    std::size_t kept_ = 0;
    std::size_t seen_ = 0;
    std::size_t handedBytes_ = 0;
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
    EntryReader reader(list, itemLimit, static_cast<std::size_t>(-1));
    int status = decompressTo(
        compressedBody, [&](std::string_view piece) { reader.feed(piece); }, textLimit);
    reader.finish(status == Z_OK);
    return list;
}

namespace {
struct StopParse {};
}  // namespace

ListParseSummary parseTrackListInPieces(const std::string& compressedBody, const std::string& urlPrefix,
                                        const ListLimits& limits,
                                        const std::function<bool(std::shared_ptr<const TrackList>)>& onPiece) {
    ListParseSummary summary;
    if (compressedBody.empty()) return summary;
    auto list = std::make_shared<TrackList>(urlPrefix);
    std::size_t pieceSize = std::max<std::size_t>(1, limits.firstPiece);
    // Entries deflate to some 16 to 24 bytes: no piece needs more room than that.
    const std::size_t likelyEntries = std::min(limits.itemLimit, compressedBody.size() / 16);
    list->reserve(std::min(pieceSize, likelyEntries));
    bool stopped = false;
    EntryReader* readerAt = nullptr;
    auto handOver = [&] {
        readerAt->addHandedBytes(list->bytesHeld());
        std::shared_ptr<const TrackList> done = std::move(list);
        list = std::make_shared<TrackList>(urlPrefix);
        readerAt->useList(*list);
        if (!onPiece(std::move(done))) {
            stopped = true;
            throw StopParse{};
        }
    };
    EntryReader reader(*list, limits.itemLimit, limits.byteLimit, [&] {
        if (list->size() < pieceSize) return;
        pieceSize = std::max<std::size_t>(1, limits.piece);
        handOver();
        list->reserve(std::min(pieceSize, likelyEntries));
    });
    readerAt = &reader;
    int status = Z_OK;
    try {
        status = decompressTo(
            compressedBody, [&](std::string_view piece) { reader.feed(piece); }, limits.textLimit);
        reader.finish(status == Z_OK);
        if (!list->empty()) handOver();
    } catch (const StopParse&) {
    }
    summary.kept = reader.kept();
    summary.seen = reader.seen();
    summary.whole = !stopped && status == Z_OK;
    return summary;
}

ItemList parseItemList(const std::string& compressedBody, const std::string& urlPrefix,
                       std::size_t textLimit, std::size_t itemLimit) {
    return parseTrackList(compressedBody, urlPrefix, textLimit, itemLimit).items();
}

}  // namespace svx
