#include "data/PasswordStore.h"

#include <exception>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "data/Base64.h"

namespace svx {

PasswordStore::PasswordStore(const std::string& nodeDir, FallbackPassword fallback)
    : fallback_(std::move(fallback)), path_(nodeDir + "/passwords") {
    load();
}

void PasswordStore::load() {
    std::lock_guard lock(mutex_);
    // A file written before it was kept private becomes private now.
    if (fileExists(path_)) restrictToOwner(path_);
    try {
        FileInStream in(path_);
        while (!in.atEnd()) {
            // "KEY[: ]+PASSWORD": the key ends at the first ':' or ' '.
            std::string line = in.line();
            if (line.empty()) continue;
            std::size_t keyEnd = line.find_first_of(": ");
            if (keyEnd == std::string::npos) keyEnd = line.size();
            std::size_t passwordStart = line.find_first_not_of(": ", keyEnd);
            if (passwordStart == std::string::npos) passwordStart = line.size();
            table_[base64Decode(line.substr(0, keyEnd))] = base64Decode(line.substr(passwordStart));
        }
    } catch (const std::exception&) {
        // No file yet, or unreadable: keep what was read.
    }
}

std::string PasswordStore::passwordFor(const std::string& serverKey) {
    {
        std::lock_guard lock(mutex_);
        auto it = table_.find(serverKey);
        if (it != table_.end()) return it->second;
    }
    return fallback_();
}

void PasswordStore::setPassword(const std::string& serverKey, const std::string& password, bool save) {
    std::lock_guard lock(mutex_);
    table_[serverKey] = password;
    if (save) this->save();
}

void PasswordStore::save() {
    // Without line breaks: a line break would split a long key or password
    // across lines of this line-based file.
    std::string content;
    for (const auto& [key, password] : table_) {
        content += base64Encode(key, false);
        content += ':';
        content += base64Encode(password, false);
        content += '\n';
    }
    // Readable by this user alone: the passwords are in clear after decoding.
    replaceFile(path_, content, true);
}

}  // namespace svx
