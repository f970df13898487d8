#pragma once
// The servers the user names by hand and their file (one name or address a
// line, CR LF). Knows nothing of checking them: the node asks the exchange
// about each one when a check falls due.
//
// Owns: the list and its file. Threads: any; one lock guards the list, and
// is held while the file is written so two saves cannot land out of order.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace svx {

class ManualServers {
public:
    // `path`: the file; `logError` gets a line when it cannot be read or written.
    ManualServers(std::string path, std::function<void(const std::string&)> logError);

    // Appends the lines of the file to the list.
    void load();
    // Replaces the file with the list.
    void save();
    // Appends, and saves when `save`.
    void add(const std::string& server, bool save);
    // Removes the first equal entry, if any, and saves.
    void remove(const std::string& server);
    // A copy of the list in order.
    std::vector<std::string> list() const;

private:
    const std::string path_;
    const std::function<void(const std::string&)> logError_;
    mutable std::mutex mutex_;
    std::vector<std::string> servers_;  // guarded by mutex_
};

}  // namespace svx
