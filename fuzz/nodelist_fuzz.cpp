// A node list as a peer serves or posts it: "ADDRESS:PORT:" pairs. Names in
// it are looked up, so this harness runs inside scripts/isolated.
#include "fuzz/FuzzKit.h"
#include "node/NodeExchange.h"
#include "platform/Error.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        for (const NodeRecord& record : parseNodeList(std::string(fuzz::asText(data, size)))) {
            FUZZ_CHECK(record.address != IP_NONE);
            FUZZ_CHECK(record.origin == ORIGIN_NODE_LIST);
        }
    } catch (const StreamError&) {
        // An overlong token: the list is refused.
    }
    return 0;
}
