#pragma once
// An HttpRequest that stays in its node's registry of open connections for
// as long as it lives, so that the node's stop can abort it on every path.
// The registry must outlive it.
// Used by one thread, like the request itself.
#include "client/HttpRequest.h"
#include "client/ClientConnections.h"
#include "data/NodeRecord.h"

namespace svx {

class RegisteredRequest {
public:
    RegisteredRequest(ClientConnections& registry, IpAddress address, int port)
        : registry_(registry), request_(address, port) {
        registry_.add(&request_);
    }
    // A positive timeoutMs replaces the request's connect and idle limits.
    RegisteredRequest(ClientConnections& registry, const NodeRecord& peer, int timeoutMs = 0)
        : RegisteredRequest(registry, peer.address, peer.port) {
        if (timeoutMs > 0) {
            request_.setConnectTimeout(timeoutMs);
            request_.setReadTimeout(timeoutMs);
        }
    }
    // Closes the connection, then leaves the registry.
    ~RegisteredRequest() {
        request_.close();
        registry_.remove(&request_);
    }
    RegisteredRequest(const RegisteredRequest&) = delete;
    RegisteredRequest& operator=(const RegisteredRequest&) = delete;

    HttpRequest& operator*() { return request_; }
    HttpRequest* operator->() { return &request_; }

private:
    ClientConnections& registry_;
    HttpRequest request_;
};

}  // namespace svx
