#pragma once
// The passwords this node presents to other nodes, one per server key
// ("a.b.c.d:port"), kept in the file "passwords" of the node directory.
// Thread-safe.
#include <mutex>
#include <string>

#include "data/TextMap.h"

namespace svx {

class ShareNode;

class PasswordStore {
public:
    // Loads the file; a missing or unreadable file gives an empty table.
    PasswordStore(const std::string& nodeDir, ShareNode& node);
    // The stored password of the key, or the node's networkPassword.
    std::string passwordFor(const std::string& serverKey);
    // Stores (replaces) the password; saves the whole file when `save`.
    // Throws StreamError when the file cannot be written.
    void setPassword(const std::string& serverKey, const std::string& password, bool save);

private:
    void save();  // caller holds mutex_

    ShareNode& node_;
    const std::string path_;
    std::mutex mutex_;
    TextMap table_;  // guarded by mutex_
};

}  // namespace svx
