// selvix-node: the headless node for Linux.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/BrowseCommand.h"
#include "cli/CommandError.h"
#include "cli/CommandLine.h"
#include "node/ShareNode.h"
#include "cli/GetCommand.h"
#include "cli/LocalCommands.h"
#include "cli/M3uCommand.h"
#include "cli/PeersCommand.h"
#include "cli/ServeCommand.h"
#include "cli/SharedFolders.h"
#include "library/TagReaderProcess.h"
#include "platform/Error.h"

int main(int argc, char** argv) {
    // Each line leaves at once, also into a pipe or journald: lines written
    // from the server's threads would otherwise wait in the buffer for the
    // next flush of the control thread (the next rescan).
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The node's own tag reader process (node/TagReaderProcess.h).
    if ((args.size() == 1 || args.size() == 2) && args[0] == svx::TAG_READER_ARGUMENT)
        return svx::runTagReader(args.size() == 2 ? args[1] : "");
    std::string command = !args.empty() && svx::isCommandName(args[0]) ? args[0] : "";
    std::vector<std::string> rest(args.begin() + (command.empty() ? 0 : 1), args.end());
    // A word where the serve form takes only options is a command we do not
    // have, not an option to complain about.
    if (command.empty() && !args.empty() && !args[0].empty() && args[0][0] != '-') {
        std::fprintf(stderr, "selvix-node: unknown command %s\n%s", args[0].c_str(), svx::usageText());
        return 2;
    }
    if (!args.empty() && args[0] == "--version") {
        // The version peers see in this node's details.
        std::printf("selvix-node %s\n", svx::PROTOCOL_VERSION);
        return 0;
    }
    for (const auto& a : rest) {
        if (a == "--help" || a == "-h") {
            std::fputs(svx::usageText(command), stdout);
            return 0;
        }
    }
    try {
        if (command == "browse") return svx::runBrowse(rest);
        if (command == "get") return svx::runGet(rest);
        if (command == "peers") return svx::runPeers(rest);
        if (command == "m3u") return svx::runM3u(rest);
        if (command == "status") return svx::runStatus(rest);
        if (command == "servers") return svx::runServers(rest);
        if (command == "playlists") return svx::runPlaylists(rest);
        svx::ServeOptions options = svx::parseServeOptions(rest);
        svx::takeSharedFoldersFromSettings(options);
        return svx::runServe(options);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "selvix-node: %s\n%s", e.what(), svx::usageText(command));
        return 2;
    } catch (const svx::CommandError& e) {
        std::fprintf(stderr, "selvix-node: %s\n", e.what());
        return 1;
    } catch (const svx::Error& e) {
        std::fprintf(stderr, "selvix-node: %s\n", e.what());
        return 1;
    }
}
