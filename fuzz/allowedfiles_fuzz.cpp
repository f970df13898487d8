// The allowed-files map ("TOKEN:FILE NAME" lines) as a node finds it at
// start, whatever a crash or an editor left in it.
#include <sstream>

#include "fuzz/FuzzKit.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::clearScratch();
    std::string_view text = fuzz::asText(data, size);
    fuzz::writeScratch("allowedfiles", text);
    fuzz::QuietNode node;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        std::string token = word.substr(0, word.find(':')), fileName;
        if (node.resolveFileToken(token, fileName)) FUZZ_CHECK(!fileName.empty());
    }
    return 0;
}
