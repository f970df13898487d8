// A whole request as a client sends it: request line, header lines and
// whatever follows, read and answered by the node's request handler.
#include <atomic>

#include "fuzz/ClientPair.h"
#include "fuzz/FuzzKit.h"
#include "server/RequestHandler.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ShareNode& node = fuzz::passwordNode();
    const std::atomic<bool> running{true};
    fuzz::ClientPair pair(fuzz::asText(data, size));
    RequestContext request{node, pair.server(), running, {}};
    handleRequest(request);
    // Silence or an answer with a status line, never stray bytes.
    std::string answer = pair.answer();
    FUZZ_CHECK(answer.empty() || answer.rfind("HTTP/1.", 0) == 0);
    return 0;
}
