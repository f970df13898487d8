// The passwords file ("KEY:PASSWORD" lines, both in Base64) as the node
// loads it; a password stored on top of it must survive the rewrite.
#include "fuzz/FuzzKit.h"
#include "data/PasswordStore.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietNode node;
    auto fallback = [] { return node.settings()->networkPassword; };
    std::string_view text = fuzz::asText(data, size);
    std::string dir = fuzz::scratchDir();
    fuzz::writeScratch("passwords", text);
    {
        PasswordStore store(dir, fallback);
        store.passwordFor("10.0.0.1:9005");
        // The password is a piece of the input, so any byte may occur in it.
        store.setPassword("10.0.0.2:9005", std::string(text.substr(0, 40)), true);
    }
    PasswordStore reloaded(dir, fallback);
    FUZZ_CHECK(reloaded.passwordFor("10.0.0.2:9005") == text.substr(0, 40));
    return 0;
}
