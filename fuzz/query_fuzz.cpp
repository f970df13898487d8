// The query string of a request target.
#include "fuzz/FuzzKit.h"
#include "platform/Error.h"
#include "server/RequestTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svx::QueryParams params;
    try {
        svx::parseQuery(svx::fuzz::asText(data, size), params);
    } catch (const svx::Error&) {
        // A repeated name; what was read before it stays usable.
    }
    for (const char* name : {"fn", "id", "FN", ""}) {
        if (const std::string* value = params.find(name)) FUZZ_CHECK(value->size() <= size);
    }
    return 0;
}
