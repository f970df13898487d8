// The node's published pair, the list file and the allowed-files map,
// written from host file names (NUL-separated in the input; names may hold
// any other byte) and read back: every token in the list must lead to the
// file it was made for, so no name can forge an entry of the map.
#include <set>

#include "data/FileToken.h"
#include "data/ListParser.h"
#include "fuzz/FuzzKit.h"
#include "platform/Stream.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietNode node;
    std::string_view input = fuzz::asText(data, size);
    ItemList host;
    std::set<std::string> shared;
    while (!input.empty() && host.size() < 64) {
        std::size_t end = std::min(input.find('\0'), input.size());
        MediaItem item;
        item.location = std::string(input.substr(0, end));
        std::string name = item.location;
        if (isShareable(name)) shared.insert(name);
        host.push_back(std::move(item));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    node.rebuildSharedList(host);

    for (const MediaItem& entry : parseItemList(readFile(node.listFilePath()), "")) {
        std::string token = entry.location, fileName;
        FUZZ_CHECK(node.resolveFileToken(token, fileName));
        FUZZ_CHECK(shared.count(fileName) == 1);
    }
    return 0;
}
