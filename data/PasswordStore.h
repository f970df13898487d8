#pragma once
// The passwords this node presents to other nodes, one per server key
// ("a.b.c.d:port"), kept in the file "passwords" of the node directory:
// one line per key in key order, "KEY:PASSWORD\n" with both fields in
// Base64 without line breaks. The file is readable by its owner only
// (mode 0600), an older file made so when it is loaded.
//
// Threads: any. The fetch worker reads and stores while the control thread
// builds play addresses; one mutex serialises every operation.
#include <functional>
#include <mutex>
#include <string>

#include "data/TextMap.h"

namespace svx {

class PasswordStore {
public:
    // The password tried with a server that has none stored: the node's
    // networkPassword setting as it is at the time of the lookup. Called
    // from any thread, outside the store's lock.
    using FallbackPassword = std::function<std::string()>;
    // Loads nodeDir + "/passwords"; a missing or unreadable file gives an
    // empty (or partly read) table, silently. What `fallback` reads must
    // outlive the store.
    PasswordStore(const std::string& nodeDir, FallbackPassword fallback);
    // The stored password of the key (even an empty one), else the fallback.
    std::string passwordFor(const std::string& serverKey);
    // Stores (replaces) the password; when `save`, rewrites the whole file
    // atomically (a crash leaves the old file or the new one, never half).
    // Throws StreamError when the file cannot be written; the table keeps
    // the new entry then.
    void setPassword(const std::string& serverKey, const std::string& password, bool save);

private:
    void load();
    void save();  // caller holds mutex_

    const FallbackPassword fallback_;
    const std::string path_;
    std::mutex mutex_;
    TextMap table_;  // guarded by mutex_
};

}  // namespace svx
