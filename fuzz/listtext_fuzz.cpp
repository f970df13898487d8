// The text of a list body ("token:title:artist:album:" entries), deflated
// as a peer sends it, then parsed whole and cut by both limits.
#include "data/FieldCodec.h"
#include "fuzz/ListChecks.h"
#include "platform/Stream.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryInStream in{std::string(fuzz::asText(data, size))};
    MemoryOutStream out;
    FUZZ_CHECK(compressStream(in, out, [](const std::string&) { FUZZ_CHECK(!"compression failed"); }) == 0);
    std::string body = out.take();

    ItemList whole = fuzz::parseAndCheck(body, MAX_LIST_TEXT, MAX_LIST_ITEMS);
    // Four tokens per entry, each but the first at least one byte long.
    FUZZ_CHECK(whole.size() <= size / 3 + 1);

    ItemList cut = fuzz::parseAndCheck(body, size / 2, 3);
    // A cut text yields a leading part of the entries of the whole one.
    FUZZ_CHECK(cut.size() <= whole.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        FUZZ_CHECK(cut[i].location == whole[i].location);
        FUZZ_CHECK(cut[i].album == whole[i].album);
    }
    return 0;
}
