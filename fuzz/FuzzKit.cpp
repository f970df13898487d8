/*
 * Shared harness helpers. A failed check prints its place and aborts. A per-process temporary
 * folder is created on first use by a function-local static and removed when that static is
 * destroyed at exit. Helpers write into and empty that folder, and the quiet nodes are rooted on
 * it.
 */
#include "fuzz/FuzzKit.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace svx::fuzz {

namespace fs = std::filesystem;

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "selvix-fuzz-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern's buffer ends up holding
        // the created folder's name.
        if (!mkdtemp(pattern.data())) fail("mkdtemp", __FILE__, __LINE__);
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal at exit from throwing.
        fs::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& scratchDir() {
    static Scratch scratch;
    return scratch.path;
}

std::string writeScratch(const std::string& name, std::string_view bytes) {
    std::string path = scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) fail("writing a scratch file", __FILE__, __LINE__);
    return path;
}

void clearScratch() {
    for (const auto& entry : fs::directory_iterator(scratchDir())) fs::remove_all(entry.path());
}

QuietNode::QuietNode() : ShareNode(scratchDir()) { shutdownThreads(); }

QuietNode::~QuietNode() { shutdownThreads(); }

QuietNode& passwordNode() {
    static QuietNode node;
    // The lambda runs once, on the first call, so the password settings are installed a single
    // time however many runs share the node.
    static bool configured = [] {
        NodeSettings settings;
        settings.passwordEnabled = true;
        settings.password = NODE_PASSWORD;
        node.installSettings(settings);
        return true;
    }();
    (void)configured;
    return node;
}

}  // namespace svx::fuzz
