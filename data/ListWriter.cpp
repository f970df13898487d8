/*
 * Appends one list entry: the raw token and ':', then title, artist and album through
 * writeListField, in that order.
 */
#include "data/ListWriter.h"

#include "data/FieldCodec.h"

namespace svx {

void writeListEntry(OutStream& body, const std::string& token, std::string_view title,
                    std::string_view artist, std::string_view album) {
    body.write(token);
    body.put(':');
    writeListField(body, title);
    writeListField(body, artist);
    writeListField(body, album);
}

}  // namespace svx
