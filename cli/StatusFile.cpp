/*
 * Keeps a node's status in memory and mirrors it to a key=value file. Setters for the node's own
 * facts rewrite the file at once, under the mutex. Peer changes only mark the state unwritten; the
 * writer thread then writes it PEER_WRITE_DELAY after the first such change. write() builds the
 * whole text and swaps it in through a temporary file and a rename. parseNodeStatus reads the same
 * format back, and the destructor stops the writer and deletes the file.
 */
#include "cli/StatusFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/FileSystem.h"

namespace svx {

namespace {

// Texts of peers go on one line of their own field.
std::string oneField(std::string text) {
    // A tab or newline inside a value would split a peer field or start a false line, so each
    // becomes a space.
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Parsing stops at the first non-digit ("12x" gives 12); text with no number gives 0. A leading
// minus is accepted, so "tracks=-1" reads back as -1.
std::int64_t number(std::string_view text) {
    std::int64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace

NodeStatus parseNodeStatus(const std::string& text) {
    NodeStatus s;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto eq = line.find('=');
        // The split is at the first '=', so a value may itself contain '='.
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pid") {
            s.pid = number(value);
        } else if (key == "port") {
            s.port = static_cast<int>(number(value));
        } else if (key == "share") {
            s.shares.push_back(value);
        } else if (key == "tracks") {
            s.tracks = number(value);
        } else if (key == "lastScan") {
            s.lastScan = number(value);
        } else if (key == "peer") {
            StatusPeer p;
            std::size_t from = 0;
            std::vector<std::string> fields;
            // Only the first three tabs split the value, so the name is the rest. For example,
            // "h:1\t5\tyes\tMy box" gives address h:1, 5 tracks, a password required, and the name
            // "My box". With fewer than three tabs, the peer is dropped.
            for (int i = 0; i < 3; ++i) {
                auto tab = value.find('\t', from);
                if (tab == std::string::npos) break;
                fields.push_back(value.substr(from, tab - from));
                from = tab + 1;
            }
            if (fields.size() != 3) continue;
            p.address = fields[0];
            p.tracks = number(fields[1]);
            // Any text but "yes" means no password.
            p.passwordRequired = fields[2] == "yes";
            p.name = value.substr(from);
            s.peers.push_back(std::move(p));
        } else {
            // Unknown keys are kept; a repeated key keeps its last value.
            s.other[key] = value;
        }
    }
    return s;
}

StatusFile::StatusFile(std::string nodeDir) : path_(std::move(nodeDir) + "/" + STATUS_FILE_NAME) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The file first appears with the pid and default values, before the writer thread exists.
        status_.pid = ::getpid();
        write();
    }
    writer_ = std::make_unique<Thread>("status-writer", [this](const std::atomic<bool>&) { runWriter(); });
    writer_->start();
}

StatusFile::~StatusFile() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    // ending_ is already set, so runWriter leaves its loop without writing pending peer changes.
    writer_.reset();
    removeFile(path_);
}

void StatusFile::runWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        if (!unwritten_) {
            // Nothing to write: sleep until a peer changes or the end.
            changed_.wait(lock, [this] { return ending_ || unwritten_; });
            continue;
        }
        // Gathers the rest of the burst; the end does not wait for it.
        if (changed_.wait_until(lock, unwrittenSince_ + PEER_WRITE_DELAY, [this] { return ending_; })) break;
        if (unwritten_) write();
    }
}

void StatusFile::writeSoon() {
    // A change that is already pending keeps its earlier time, so the delay counts from the first
    // change of a burst.
    if (unwritten_) return;
    unwritten_ = true;
    unwrittenSince_ = std::chrono::steady_clock::now();
    changed_.notify_all();
}

std::uint64_t StatusFile::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

void StatusFile::setPort(int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.port = port;
    write();
}

void StatusFile::setShares(const std::vector<std::string>& folders) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.shares = folders;
    write();
}

void StatusFile::setScan(std::int64_t tracks, std::int64_t when) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.tracks = tracks;
    status_.lastScan = when;
    write();
}

void StatusFile::peerJoined(const NodeRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The old entry of the same address goes first, so a peer that rejoins is listed once, at the
    // end.
    dropPeer(record.describeNode());
    status_.peers.push_back(StatusPeer{record.describeNode(), record.trackCount, record.passwordRequired, record.name});
    writeSoon();
}

void StatusFile::peerLeft(const NodeRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropPeer(record.describeNode());
    writeSoon();
}

void StatusFile::dropPeer(const std::string& address) {
    auto& peers = status_.peers;
    peers.erase(std::remove_if(peers.begin(), peers.end(), [&](const StatusPeer& p) { return p.address == address; }),
                peers.end());
}

void StatusFile::set(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both key and value are flattened so that the pair stays on one line.
    status_.other[oneField(key)] = oneField(value);
    write();
}

void StatusFile::write() {
    const NodeStatus& s = status_;
    std::string text = "# The running selvix-node's status; rewritten by the node, removed when it stops.\n";
    text += "pid=" + std::to_string(s.pid) + "\n";
    text += "port=" + std::to_string(s.port) + "\n";
    for (const std::string& share : s.shares) text += "share=" + oneField(share) + "\n";
    text += "tracks=" + std::to_string(s.tracks) + "\n";
    text += "lastScan=" + std::to_string(s.lastScan) + "\n";
    for (const StatusPeer& p : s.peers)
        text += "peer=" + p.address + "\t" + std::to_string(p.tracks) + "\t" + (p.passwordRequired ? "yes" : "no") +
                "\t" + oneField(p.name) + "\n";
    for (const auto& [key, value] : s.other) text += key + "=" + value + "\n";
    // This is cleared before the disk write, so a failed write is not retried by the writer
    // thread.
    unwritten_ = false;
    ++writes_;
    // A temporary file renamed over the old one; a write that fails leaves
    // the old one. A status nobody can read is no reason to stop sharing.
    const std::string temp = path_ + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An error or a zero-byte write ends the loop; the short temporary file is removed below.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool whole = done == text.size();
    // The rename happens only after a clean close and a complete write. Otherwise the temporary
    // file is deleted and the old status file stays.
    if (::close(fd) != 0 || !whole || std::rename(temp.c_str(), path_.c_str()) != 0) removeFile(temp);
}

}  // namespace svx
