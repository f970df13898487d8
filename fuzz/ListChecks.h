#pragma once
// The promises every parsed list keeps, whatever body it came from.
#include "data/FieldCodec.h"
#include "data/ListParser.h"
#include "fuzz/FuzzKit.h"

namespace svx::fuzz {

inline constexpr const char* LIST_URL_PREFIX = "http://10.0.0.2:9005/fetch?fn=";

inline void checkItems(const ItemList& items, std::size_t itemLimit) {
    FUZZ_CHECK(items.size() <= itemLimit);
    const std::string_view prefix = LIST_URL_PREFIX;
    for (const MediaItem& item : items) {
        FUZZ_CHECK(item.location.size() <= LOCATION_BUFFER - 1);
        FUZZ_CHECK(std::string_view(item.location).substr(0, prefix.size()) == prefix);
        for (const std::string* field : {&item.title, &item.artist, &item.album})
            FUZZ_CHECK(field->size() < LIST_FIELD_BUFFER);
    }
}

}  // namespace svx::fuzz
