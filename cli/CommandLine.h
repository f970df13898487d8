#pragma once
// The command line of selvix-node.
#include <string>
#include <vector>

namespace svx {

struct ServeOptions {
    std::vector<std::string> shareDirs;  // --share, repeatable; else the settings' "share" lines
    std::string nodeDir;               // default: $HOME/.local/share/selvix-vorov
    std::string settingsFile;          // default: <nodeDir>/selvix.ini
    std::vector<std::string> servers;  // --server, repeatable
    std::string clockSkewFile;         // testing aid: seconds added to the node's clock
    int port = 9005;                   // --port: the first port to try
    std::string web;                   // --web ADDR:PORT; empty: 127.0.0.1 from port 9080 up
    bool noWeb = false;                // --no-web
    bool noTrackInfo = false;          // --no-track-info: no /trackinfo, no /art (as an older node)
};

// Parses the serve form: [--share DIR]... [--node-dir DIR] [--settings FILE]
// [--server HOST]... [--port N] Throws std::invalid_argument with a message for the user.
// shareDirs stays empty when no --share is given: see takeSharedFoldersFromSettings.
ServeOptions parseServeOptions(const std::vector<std::string>& args);

// The value after the option at args[i]; advances i past it. Throws
// std::invalid_argument when the option is last.
std::string optionValue(const std::vector<std::string>& args, std::size_t& i);

// An argument that none of a command's options took: its one HOST[:PORT].
// Throws std::invalid_argument for an unknown option or a second host.
void takeHostArgument(const std::string& arg, std::string& target);

// The node directory when none is given: ~/.local/share/selvix-vorov.
std::string defaultNodeDir();

// The commands other than serving; anything else that is not an option is
// an unknown command.
bool isCommandName(const std::string& word);

// The usage text printed for --help and on errors: of one command
// ("browse", "get", "peers", "serve"), or of them all for "".
const char* usageText(const std::string& command = "");

}  // namespace svx
