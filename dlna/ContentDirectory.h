#pragma once
// The control of ContentDirectory:1 and ConnectionManager:1: a SOAP request
// in, the SOAP answer or fault out. Read-only: no action changes anything.
//
// Threads: any number at once (the tree guards itself).
#include <cstdint>
#include <functional>
#include <string>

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

// ConnectionManager:1 of a server that only sends: its protocols, and the
// one connection (0) every stream shares.
ControlAnswer connectionManagerControl(const SoapRequest& request);

// A fault as an answer: status 500 with the UPnP error.
ControlAnswer controlFault(int code, const std::string& description);

}  // namespace svx
