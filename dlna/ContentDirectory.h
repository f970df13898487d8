#pragma once
// The control of ContentDirectory:1: a SOAP request in, the SOAP answer or
// fault out. Read-only: no action changes anything.
//
// Threads: any number at once (the tree guards itself).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dlna/ContentTree.h"
#include "dlna/SoapRequest.h"

namespace svx {

struct ControlAnswer {
    int status = 200;  // 500 with a fault
    std::string body;
};

class ContentDirectory {
public:
    ContentDirectory(ContentTree& tree, std::function<std::uint32_t()> systemUpdateId)
        : tree_(tree), systemUpdateId_(std::move(systemUpdateId)) {}
    // `mediaBase`: "http://HOST:PORT/media/" as the control point reaches this listener.
    ControlAnswer control(const SoapRequest& request, const std::string& mediaBase);

private:
    ContentTree& tree_;
    std::function<std::uint32_t()> systemUpdateId_;
};

// A fault as an answer: status 500 with the UPnP error.
ControlAnswer controlFault(int code, const std::string& description);
// An answer to `action` of `service` with its out arguments.
ControlAnswer controlAnswer(std::string_view service, std::string_view action,
                            const std::vector<std::pair<std::string_view, std::string>>& arguments);
// Whether a requested service type is `ours`, whatever its version, so a
// control point of a later version is still answered.
bool sameServiceType(std::string_view asked, std::string_view ours);

}  // namespace svx
