// The manual servers file, one server per line, as the node loads it.
#include "fuzz/FuzzKit.h"
#include "node/ManualServers.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::clearScratch();
    fuzz::writeScratch("seedips.dat", fuzz::asText(data, size));
    ManualServers servers(fuzz::scratchDir() + "/seedips.dat", [](const std::string&) {});
    servers.load();
    std::size_t bytes = 0;
    for (const std::string& server : servers.list()) bytes += server.size();
    FUZZ_CHECK(bytes <= size);
    return 0;
}
