#pragma once
// What several harnesses share: a check that stops the run with a message,
// a scratch folder per process, and a node whose host hooks do nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "node/ShareNode.h"

// Unlike assert, stays on in every build type: a broken promise of a parser
// is a finding, like a crash.
#define FUZZ_CHECK(cond)                                                   \
    do {                                                                   \
        if (!(cond)) ::svx::fuzz::fail(#cond, __FILE__, __LINE__);         \
    } while (0)

namespace svx::fuzz {

[[noreturn]] void fail(const char* what, const char* file, int line);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process, created on first use and removed at exit.
const std::string& scratchDir();
// Replaces the file `name` of the scratch folder; returns its path.
std::string writeScratch(const std::string& name, std::string_view bytes);
// Empties the scratch folder.
void clearScratch();

// A node on the scratch folder. Its queue threads are ended at once: a
// harness calls its parsers directly, and nothing it reads may lead the node
// to contact anyone.
class QuietNode : public ShareNode {
public:
    QuietNode();
    ~QuietNode() override;
    void refreshLocalMedia() override {}
};

inline constexpr const char* NODE_PASSWORD = "secret";
// One node per process that demands NODE_PASSWORD from its clients.
QuietNode& passwordNode();

}  // namespace svx::fuzz
