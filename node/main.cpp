// selvix-node: the headless node for Linux.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "node/BrowseCommand.h"
#include "node/CommandLine.h"
#include "node/GetCommand.h"
#include "node/ServeCommand.h"

int main(int argc, char** argv) {
    // Drops the program name; the first remaining word picks the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(svx::usageText(), stdout);
        return 0;
    }
    try {
        if (!args.empty() && args[0] == "browse") return svx::runBrowse({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "get") return svx::runGet({args.begin() + 1, args.end()});
        // Anything other than a help flag, browse or get is read as serve options, including no
        // arguments at all.
        return svx::runServe(svx::parseServeOptions(args));
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "selvix-node: %s\n%s", e.what(), svx::usageText());
        return 2;
    }
}
