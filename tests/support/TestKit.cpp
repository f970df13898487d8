#include "TestKit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/TcpStream.h"

namespace svx::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "selvix-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p.string();
}

TestNode::TestNode(const std::string& nodeDir) : ShareNode(nodeDir) {}

TestNode::~TestNode() {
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
std::string TestNode::askPassword(const NodeRecord& r) {
    record("password " + r.describeNode());
    return passwordAnswer;
}

void TestNode::record(std::string event) {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> TestNode::events() const {
    std::lock_guard<std::mutex> lock(eventsMutex_);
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
    return pred();
}

bool isolated() {
    const char* v = std::getenv("SELVIX_ISOLATED");
    return v && std::string(v) == "1";
}

std::string rawHttp(int port, const std::string& request, std::chrono::milliseconds timeout) {
    TcpStream s(loopbackAddress(), port);
    s.setConnectTimeout(2000);
    s.setReadTimeout(static_cast<int>(timeout.count()));
    s.open();
    s.write(request);
    s.flush();
    return s.readAll();
}

}  // namespace svx::test
