#pragma once
// The promises every parsed list keeps, whatever body it came from: the
// lean list and the plain items agree, and no field outgrows its buffer.
#include <string>

#include "data/FieldCodec.h"
#include "data/ListParser.h"
#include "fuzz/FuzzKit.h"

namespace svx::fuzz {

inline constexpr const char* LIST_URL_PREFIX = "http://10.0.0.2:9005/fetch?fn=";

// Parses `body` both ways and checks them; returns the plain items.
inline ItemList parseAndCheck(const std::string& body, std::size_t textLimit, std::size_t itemLimit) {
    TrackList tracks = parseTrackList(body, LIST_URL_PREFIX, textLimit, itemLimit);
    ItemList items = parseItemList(body, LIST_URL_PREFIX, textLimit, itemLimit);
    FUZZ_CHECK(tracks.size() == items.size());
    FUZZ_CHECK(items.size() <= itemLimit);
    const std::string_view prefix = LIST_URL_PREFIX;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MediaItem& item = items[i];
        FUZZ_CHECK(item.location.size() <= LOCATION_BUFFER - 1);
        FUZZ_CHECK(std::string_view(item.location).substr(0, prefix.size()) == prefix);
        for (const std::string* field : {&item.title, &item.artist, &item.album})
            FUZZ_CHECK(field->size() < LIST_FIELD_BUFFER);
        MediaItem lean = tracks.item(i);
        FUZZ_CHECK(lean.location == item.location && lean.title == item.title && lean.artist == item.artist &&
                   lean.album == item.album);
    }
    return items;
}

}  // namespace svx::fuzz
