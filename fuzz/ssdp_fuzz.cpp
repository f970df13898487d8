// A datagram heard on the SSDP port, and the answers chosen for it.
#include "dlna/SsdpMessage.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The socket reads at most 2 KiB of a datagram.
    const std::string datagram(svx::fuzz::asText(data, std::min<std::size_t>(size, 2048)));
    const auto search = svx::parseSsdpSearch(datagram);
    if (!search) return 0;
    FUZZ_CHECK(!search->st.empty());
    FUZZ_CHECK(!search->mx || (*search->mx >= 0 && *search->mx <= svx::SSDP_MAX_MX));
    const svx::SsdpIdentity id{"3f2504e0-4f89-41d3-9a0c-0305e82c3301", "urn:schemas-upnp-org:device:MediaServer:1",
                               {"urn:schemas-upnp-org:service:ContentDirectory:1"}};
    svx::SsdpAdvert advert;
    advert.location = "http://127.0.0.1:9200/description.xml";
    for (const svx::SsdpTarget& t : svx::ssdpMatches(id, search->st)) {
        // What is echoed into an answer can add no line to it.
        FUZZ_CHECK(t.nt.find_first_of("\r\n") == std::string::npos);
        FUZZ_CHECK(t.usn.rfind("uuid:" + id.uuid, 0) == 0);
        const std::string answer = svx::ssdpSearchAnswer(t, advert, "Thu, 01 Jan 1970 00:00:00 GMT");
        FUZZ_CHECK(!svx::parseSsdpSearch(answer));
    }
    return 0;
}
