// The Authorization header value of a request to a node with a password.
#include <atomic>

#include "fuzz/ClientPair.h"
#include "fuzz/FuzzKit.h"
#include "server/AccessControl.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ShareNode& node = fuzz::passwordNode();
    const std::atomic<bool> running{true};
    fuzz::ClientPair pair("");
    RequestContext request{node, pair.server(), running, {}};
    HeaderMap headers;
    headers.put("authorization", fuzz::asText(data, size));
    bool admitted = checkAuthorization(request, headers);
    // Admitted silently, or refused with the 401 answer.
    std::string answer = pair.answer();
    FUZZ_CHECK(admitted == answer.empty());
    if (!admitted) FUZZ_CHECK(answer.rfind("HTTP/1.1 401 ", 0) == 0);
    return 0;
}
