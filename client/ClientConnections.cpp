#include "client/ClientConnections.h"

#include <algorithm>

#include "client/HttpRequest.h"

namespace svx {

void ClientConnections::add(HttpRequest* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_.push_back(connection);
    // A stopped node opens nothing: a request closed before open() never connects.
    if (closed_) connection->close();
}

void ClientConnections::remove(HttpRequest* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(active_.begin(), active_.end(), connection);
    if (it != active_.end()) active_.erase(it);
}

void ClientConnections::abortAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The owners unregister and destroy them; their blocked reads end now.
    for (HttpRequest* connection : active_) connection->close();
}

void ClientConnections::closeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (HttpRequest* connection : active_) connection->close();
}

void ClientConnections::reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
}

bool ClientConnections::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

}  // namespace svx
