// A received discovery datagram.
#include "client/DiscoveryDatagram.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svx::Datagram datagram;
    // Cut to the receive limit, so the parser never sees a datagram longer than a socket read
    // would deliver.
    datagram.bytes.assign(svx::fuzz::asText(data, std::min(size, svx::DATAGRAM_RECEIVE_LIMIT)));
    datagram.from = 0x0100007f;
    if (auto notice = svx::readDatagram(datagram)) {
        // Every accepted notice carries a usable port, never zero.
        FUZZ_CHECK(notice->port >= 1 && notice->port <= 65535);
        FUZZ_CHECK(notice->kind == datagram.bytes[0]);
    }
    return 0;
}
