/*
 * Helpers shared by the suites. TempDir draws a random unused directory name and removes the whole
 * tree when it is destroyed. TestNode overrides ShareNode's hooks and stores each call as a text
 * event under a mutex, so a test thread can read or clear the events while node threads add them.
 * waitFor polls a predicate until a deadline, and rawHttp sends a request over loopback TCP and
 * reads until the server closes.
 */
#include "TestKit.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "platform/TcpStream.h"

namespace svx::test {

namespace fs = std::filesystem;

namespace {

// Creates one directory from a path of bytes (on Windows in the ANSI code
// page, as the node's own paths are); false when it exists or fails.
bool makeDirectory(const std::string& path) {
#ifdef _WIN32
    // CreateDirectoryA returns nonzero on success and fails when the directory already exists.
    return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
#else
    return ::mkdir(path.c_str(), 0700) == 0;
#endif
}

}  // namespace

TempDir::TempDir() {
    // A name nobody else can have taken: create_directory-style creation
    // fails on an existing one, so a clash just draws again.
    const std::string base = fs::temp_directory_path().generic_string();
    std::random_device seed;
    std::mt19937_64 draw(seed() ^ static_cast<std::uint64_t>(
                                      std::chrono::steady_clock::now().time_since_epoch().count()));
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // There are 36^10 possible names; after 100 clashes or other failures the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "selvix-test-";
        // The "- 1" leaves out the array's terminating NUL, so the index falls in 0..35.
        for (int i = 0; i < 10; ++i) name += digits[draw() % (sizeof digits - 1)];
        // The slash is added only when base does not already end with one, so both "/tmp" and
        // "/tmp/" give "/tmp/selvix-test-...".
        std::string candidate = (base.empty() || base.back() == '/' ? base : base + "/") + name;
        if (makeDirectory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("couldn't create a temporary directory under " + base);
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a tree that cannot be removed is
    // left behind.
    std::error_code ec;
    fs::remove_all(fs::path(path_), ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    // Parent directories one by one, so names stay bytes on every target.
    for (std::size_t slash = path_.size() + 1; (slash = p.find('/', slash)) != std::string::npos; ++slash)
        makeDirectory(p.substr(0, slash));
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) throw std::runtime_error("couldn't write " + p);
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose runs even after a short write, so the file is closed before the throw; a failing
    // close counts as a failed write too.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("couldn't write " + p);
    return p;
}

TestNode::TestNode(const std::string& nodeDir) : ShareNode(nodeDir) {}

TestNode::~TestNode() {
    // Runs in TestNode's own destructor, while its members and overrides still exist. Once
    // ~ShareNode starts, virtual calls no longer reach TestNode.
    stop();
    shutdownThreads();
}

void TestNode::refreshLocalMedia() {
    ++refreshCount;
    rebuildSharedList(library);
}

void TestNode::nodeAdded(const NodeRecord& r) { record("added " + r.describeNode()); }
void TestNode::nodeRemoved(const NodeRecord& r) { record("removed " + r.describeNode()); }
void TestNode::protocolOutOfDate(const std::string& v) { record("outofdate " + v); }
// The request is recorded before the answer, so a declined one still shows as an event.
std::optional<std::string> TestNode::askPassword(const NodeRecord& r) {
    record("password " + r.describeNode());
    if (passwordDeclined) return std::nullopt;
    return passwordAnswer;
}

void TestNode::record(std::string event) {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> TestNode::events() const {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    // Returns a copy taken under the lock, so callers can read it while node threads keep
    // recording.
    return events_;
}

void TestNode::clearEvents() {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.clear();
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline: a condition that became true during the final sleep still
    // counts, and a zero timeout still tests once.
    return pred();
}

bool isolated() {
    const char* v = std::getenv("SELVIX_ISOLATED");
    // Only the exact value "1" counts; an empty or other value means not isolated.
    return v && std::string(v) == "1";
}

std::string rawHttp(int port, const std::string& request, std::chrono::milliseconds timeout) {
    TcpStream s(loopbackAddress(), port);
    // The connect timeout is fixed at 2000 ms; only the read timeout follows `timeout`, in
    // milliseconds.
    s.setConnectTimeout(2000);
    s.setReadTimeout(static_cast<int>(timeout.count()));
    s.open();
    s.write(request);
    s.flush();
    return s.readAll();
}

}  // namespace svx::test
