/*
 * Holds the command-line help text and turns the arguments of the sharing mode into ServeOptions.
 * optionValue() consumes the value after an option by moving the shared index. parseServeOptions()
 * throws std::invalid_argument on an unknown option, a missing value or a missing --share. It then
 * fills the node directory from HOME and the settings file inside that directory.
 */
#include "node/CommandLine.h"

#include <cstdlib>
#include <stdexcept>

namespace svx {

const char* usageText() {
    return "usage:\n"
           "  selvix-node --share DIR [--node-dir DIR] [--settings FILE] [--server HOST]...\n"
           "      share the audio files under DIR until interrupted\n"
           "  selvix-node browse HOST[:PORT] [--search WORDS] [--password P] [--playlist ID] [--json]\n"
           "      list a peer's tracks and shared playlists\n"
           "  selvix-node get URL [-o FILE]\n"
           "      download a track from a play URL, resuming a partial file\n";
}

std::string optionValue(const std::vector<std::string>& args, std::size_t& i) {
    // For example, args {"--share"} with i = 0: 0 + 1 >= 1, so this throws "--share needs a
    // value".
    if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
    // The index is advanced past the value, so the caller's ++i lands on the next option.
    return args[++i];
}

std::string defaultNodeDir() {
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the path becomes "./.local/share/selvix-vorov", relative to the
    // working directory.
    return std::string(home && *home ? home : ".") + "/.local/share/selvix-vorov";
}

ServeOptions parseServeOptions(const std::vector<std::string>& args) {
    ServeOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures i by reference, so each value() call moves the loop past the value it took.
        auto value = [&] { return optionValue(args, i); };
        if (a == "--share")
            o.shareDir = value();
        else if (a == "--node-dir")
            o.nodeDir = value();
        else if (a == "--settings")
            o.settingsFile = value();
        else if (a == "--server")
            o.servers.push_back(value());
        else if (a == "--clock-skew-file")
            o.clockSkewFile = value();
        else
            throw std::invalid_argument("unknown option " + a);
    }
    if (o.shareDir.empty()) throw std::invalid_argument("--share DIR is required");
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    // This comes after the nodeDir default on purpose, so the settings file follows a defaulted
    // node directory.
    if (o.settingsFile.empty()) o.settingsFile = o.nodeDir + "/selvix.ini";
    return o;
}

}  // namespace svx
