#pragma once
// An HttpRequest that stays in its node's registry of open connections for
// as long as it lives, so that the node's stop can abort it on every path.
// Used by one thread, like the request itself.
#include "client/HttpRequest.h"
#include "core/ShareNode.h"

namespace svx {

class RegisteredRequest {
public:
    RegisteredRequest(ShareNode& node, IpAddress address, int port) : node_(node), request_(address, port) {
        node_.registerConnection(&request_);
    }
    // A positive timeoutMs replaces the request's connect and idle limits.
    RegisteredRequest(ShareNode& node, const NodeRecord& peer, int timeoutMs = 0)
        : RegisteredRequest(node, peer.address, peer.port) {
        if (timeoutMs > 0) {
            request_.setConnectTimeout(timeoutMs);
            request_.setReadTimeout(timeoutMs);
        }
    }
    // Closes the connection, then leaves the registry.
    ~RegisteredRequest() {
        request_.close();
        node_.unregisterConnection(&request_);
    }
    RegisteredRequest(const RegisteredRequest&) = delete;
    RegisteredRequest& operator=(const RegisteredRequest&) = delete;

    HttpRequest& operator*() { return request_; }
    HttpRequest* operator->() { return &request_; }

private:
    ShareNode& node_;
    HttpRequest request_;
};

}  // namespace svx
