// A SOAP control request as a control point on the network sends it, and
// the search criteria its arguments may carry: hostile bytes end in a
// refusal, never in a crash, a hang or unbounded memory.
#include "dlna/SearchCriteria.h"
#include "dlna/SoapRequest.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = svx::fuzz::asText(data, size);
    std::optional<svx::SoapRequest> request = svx::parseSoapRequest(text);
    if (request) {
        FUZZ_CHECK(!request->action.empty());
        FUZZ_CHECK(request->arguments.size() <= svx::MAX_SOAP_ARGUMENTS);
        FUZZ_CHECK(size <= svx::MAX_SOAP_BODY);
        for (const auto& [name, value] : request->arguments) {
            if (auto criteria = svx::SearchCriteria::parse(value)) {
                criteria->matches({"bjork", "joga", "homogenic", "object.item.audioItem.musicTrack"});
                criteria->mayMatchTracks();
            }
        }
    }
    // The bytes as a criteria of their own.
    if (auto criteria = svx::SearchCriteria::parse(text)) {
        criteria->matches({"", "", "", ""});
    }
    return 0;
}
