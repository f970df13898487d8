#include "node/ServerDetails.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "data/FieldCodec.h"
#include "platform/Stream.h"
#include "data/Base64.h"

namespace svx {

namespace {

// C atoi without its undefined overflow: out-of-range values saturate.
int toInt(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// Tokens of a details body: runs of bytes other than ':' (possibly empty),
// each followed by a run of ':'.
class DetailsReader {
public:
    explicit DetailsReader(std::string body) : in_(std::move(body)) {}
    // False at the end of the body.
    bool next(std::string& token) {
        if (in_.atEnd()) return false;
        token = in_.token(FIELD_SET);
        in_.skip(SEPARATOR_SET);
        return true;
    }

private:
    MemoryInStream in_;
};

}  // namespace

void readServerDetails(const std::string& body, NodeRecord& record) {
    DetailsReader reader(body);
    std::string token;
    if (!reader.next(token)) return;
    record.version = token;
    if (!reader.next(token)) return;
    record.name = percentDecode(token, DETAILS_DECODE_BUFFER);
    if (!reader.next(token)) return;
    record.trackCount = toInt(token);
    if (!reader.next(token)) return;
    record.passwordRequired = toInt(token) != 0;
    if (!reader.next(token)) return;
    record.contact = percentDecode(token, DETAILS_DECODE_BUFFER);
    if (!reader.next(token)) return;
    int count = toInt(token);
    std::string encodedName;
    for (int i = 0; i < count; ++i) {
        if (!reader.next(encodedName) || !reader.next(token)) return;
        record.playlists.push_back(PlaylistRef{token, base64Decode(encodedName)});
    }
}

}  // namespace svx
