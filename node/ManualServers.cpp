/*
 * Keeps the manual servers in memory under mutex_ and mirrors them to a CR LF text file. load
 * appends the file's lines without saving. add and remove change the list and then rewrite the
 * whole file through replaceFile. Read and write failures go to logError_ and are not thrown.
 */
#include "node/ManualServers.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace svx {

ManualServers::ManualServers(std::string path, std::function<void(const std::string&)> logError)
    : path_(std::move(path)), logError_(std::move(logError)) {}

// The list is not emptied first, so a second load repeats every entry. A missing file only logs a
// line and leaves the list as it was.
void ManualServers::load() {
    try {
        FileInStream in(path_);
        while (!in.atEnd()) add(in.line(), false);
    } catch (const StreamError& e) {
        logError_("Error openeing manual ip files (probably not a real error!):" + e.message());
    }
}

void ManualServers::save() {
    // Held while writing, so that two saves cannot land in the wrong order.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string content;
    for (const std::string& server : servers_) {
        content += server;
        content += "\r\n";
    }
    try {
        replaceFile(path_, content);
    } catch (const StreamError& e) {
        logError_("Error opening manual ip files (probably not a real error!):" + e.message());
    }
}

void ManualServers::add(const std::string& server, bool save) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        servers_.push_back(server);
    }
    // The lock is released before saving, because save takes the same mutex.
    if (save) this->save();
}

void ManualServers::remove(const std::string& server) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(servers_.begin(), servers_.end(), server);
        if (it != servers_.end()) servers_.erase(it);
    }
    // The file is rewritten even when nothing matched.
    save();
}

std::vector<std::string> ManualServers::list() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return servers_;
}

}  // namespace svx
