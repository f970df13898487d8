/*
 * Holds the command line's usage texts and the small parsers the commands share. usageText builds
 * each help text once, on its first call, from per-command usage and detail blocks, and returns a
 * pointer into a function-local static string. optionValue and takeHostArgument are the pieces a
 * command's own argument loop is made of, and parseServeOptions is such a loop for serving. It
 * fills the defaults for the node directory and the settings file only after every argument is
 * read, so --node-dir moves the default settings file wherever it appears.
 */
#include "cli/CommandLine.h"

#include <cstdlib>
#include <stdexcept>

namespace svx {

namespace {

// Each usage block is two-space indented lines, each ending in a newline, so blocks can be joined
// in any order after a "usage:" line.
const char* const SERVE_USAGE =
    "  selvix-node [--share DIR]... [--node-dir DIR] [--settings FILE] [--server HOST]...\n"
    "              [--port N]\n"
    "              [--web ADDR:PORT | --no-web] [--no-track-info]\n"
    "      share the audio files under each DIR until Ctrl-C or SIGTERM\n";
const char* const BROWSE_USAGE =
    "  selvix-node browse HOST[:PORT] [--search WORDS] [--password P] [--playlist ID] [--json]\n"
    "                     [--node-dir DIR]\n"
    "      list a peer's tracks and shared playlists\n";
const char* const GET_USAGE =
    "  selvix-node get URL [-o FILE|DIR/|-] [--password P] [--force] [--node-dir DIR]\n"
    "      download a track from a play URL, resuming a partial file\n"
    "  selvix-node get HOST[:PORT] --search WORDS|--album NAME|--playlist ID [-o DIR]\n"
    "                  [--password P] [--force] [--node-dir DIR]\n"
    "      download many tracks into DIR as Artist/Album/NN Title.ext\n";
const char* const PEERS_USAGE =
    "  selvix-node peers HOST[:PORT] [--json] [--node-dir DIR]\n"
    "      list the nodes HOST knows, with their names and track counts\n";

const char* const M3U_USAGE =
    "  selvix-node m3u HOST[:PORT] [--search WORDS|--album NAME|--playlist ID] [-o FILE]\n"
    "                  [--password P] [--node-dir DIR]\n"
    "      write an extended M3U of the peer's play URLs, for any player\n";
const char* const LOCAL_USAGE =
    "  selvix-node status [--node-dir DIR]\n"
    "      the node running on DIR: port, shared folders, tracks, last scan, peers\n"
    "  selvix-node servers [list | add HOST | remove HOST] [--node-dir DIR]\n"
    "      the manual servers, each checked now; changes take effect at once\n"
    "  selvix-node playlists [list | share NAME FILE.m3u | remove ID] [--node-dir DIR]\n"
    "      the playlists the node shares; share and remove need the node running\n";

// Detail blocks start with an empty line, which separates them from the usage block they follow in
// a command's own help.
const char* const SERVE_DETAILS =
    "\n"
    "  --share DIR       a folder whose audio files are shared (repeatable); without it,\n"
    "                    the folders named by share= lines of the settings file\n"
    "  --node-dir DIR    the node's data files (default ~/.local/share/selvix-vorov);\n"
    "                    one node at a time may run on it\n"
    "  --settings FILE   the INI file with the section [SelvixShare] (default selvix.ini\n"
    "                    in the node directory)\n"
    "  --server HOST     also contact this node at port 9005 (repeatable, remembered)\n"
    "  --port N          the first port to listen on (default 9005); the node takes\n"
    "                    the first free one from there\n"
    "  --web ADDR:PORT   serve the web page there (default 127.0.0.1, the first free\n"
    "                    port from 9080); beyond loopback it needs webpassword= in\n"
    "                    the settings file\n"
    "  --no-web          no web page\n"
    "  --no-track-info   serve no track numbers, lengths or covers to other nodes\n"
    "                    (they see this node as one of an older version)\n"
    "\n"
    "  A share folder that cannot be read stops the start. In the settings file,\n"
    "  lines starting with ; or # are comments, and passwordEnabled=1 needs a\n"
    "  password.\n";
const char* const BROWSE_DETAILS =
    "\n"
    "  --search WORDS    only tracks whose artist, title or album hold every word,\n"
    "                    case and accents aside in any script (\"кино\" finds \"Кино\",\n"
    "                    \"bjork\" finds \"Björk\"); \"double quotes\" make a phrase\n"
    "  --password P      the peer's password; without it the stored one is used, or\n"
    "                    asked for on a terminal (and stored once the peer takes it)\n"
    "  --playlist ID     one of the peer's shared playlists instead of its library\n"
    "  --json            JSON output: the node, its playlists, and each track's artist,\n"
    "                    title, album, file name and play URL\n"
    "  --node-dir DIR    where the stored passwords are (default as for the node)\n";
const char* const GET_DETAILS =
    "\n"
    "  URL               a play URL as browse prints it (http://HOST:PORT/fetch?fn=...)\n"
    "  -o FILE           save as FILE; - writes to standard output; a folder (or a name\n"
    "                    ending with /) saves into it. Without -o the file is named\n"
    "                    after the track, as listed by the peer\n"
    "  --search WORDS    every track of HOST whose artist, title or album hold every\n"
    "                    word (as browse --search)\n"
    "  --album NAME      every track of the album NAME (case and accents aside)\n"
    "  --playlist ID     every track of HOST's shared playlist ID\n"
    "                    Many tracks go into DIR (default: the current folder) as\n"
    "                    Artist/Album/NN Title.ext, NN counting the album's tracks in\n"
    "                    the peer's order; at most 4 download at once, complete\n"
    "                    files are skipped and partial ones resumed\n"
    "  --password P      the peer's password (default: the stored one, or asked)\n"
    "  --force           when FILE is not the start of the remote file, download it\n"
    "                    again instead of refusing\n"
    "  --node-dir DIR    where the stored passwords are\n";
const char* const PEERS_DETAILS =
    "\n"
    "  --json            JSON output\n"
    "  --node-dir DIR    where the stored passwords are\n"
    "\n"
    "  A node leaves the address that asks out of its list: asked from the machine\n"
    "  where other nodes run, it does not list them. `selvix-node status` shows the\n"
    "  peers your own node knows.\n";
const char* const M3U_DETAILS =
    "\n"
    "  --search WORDS    only tracks whose artist, title or album hold every word\n"
    "  --album NAME      only the album NAME (case and accents aside)\n"
    "  --playlist ID     one of the peer's shared playlists\n"
    "  -o FILE           write to FILE (default: standard output)\n"
    "  --password P      the peer's password (default: the stored one, or asked)\n"
    "\n"
    "  A password-protected peer's tracks play through the local node's web page\n"
    "  (http://ADDR:PORT/stream/...), which uses the stored password: the playlist\n"
    "  never holds it.\n";

}  // namespace

// The statics are built on the first call (C++ guarantees this is done once, even across threads)
// and live until exit, so the returned c_str() never dangles. Any name not matched below, ""
// included, gets the full text. The full text holds SERVE_USAGE but not SERVE_DETAILS, which only
// "serve" gets.
const char* usageText(const std::string& command) {
    static const std::string all = std::string("usage:\n") + SERVE_USAGE + BROWSE_USAGE + GET_USAGE +
                                   PEERS_USAGE + M3U_USAGE + LOCAL_USAGE + "  selvix-node --version\n" +
                                   "  selvix-node COMMAND --help\n";
    static const std::string serve = std::string("usage:\n") + SERVE_USAGE + SERVE_DETAILS;
    static const std::string browse = std::string("usage:\n") + BROWSE_USAGE + BROWSE_DETAILS;
    static const std::string get = std::string("usage:\n") + GET_USAGE + GET_DETAILS;
    static const std::string peers = std::string("usage:\n") + PEERS_USAGE + PEERS_DETAILS;
    static const std::string m3u = std::string("usage:\n") + M3U_USAGE + M3U_DETAILS;
    static const std::string local = std::string("usage:\n") + LOCAL_USAGE;
    // status, servers and playlists share one block that has no details.
    if (command == "m3u") return m3u.c_str();
    if (command == "status" || command == "servers" || command == "playlists") return local.c_str();
    if (command == "browse") return browse.c_str();
    if (command == "get") return get.c_str();
    if (command == "peers") return peers.c_str();
    if (command == "serve") return serve.c_str();
    return all.c_str();
}

// "serve" is not in this list, so the function returns false for it.
bool isCommandName(const std::string& word) {
    for (const char* name : {"browse", "get", "peers", "m3u", "status", "servers", "playlists"})
        if (word == name) return true;
    return false;
}

// Precondition: i indexes the option itself. For {"--port"} with i = 0, 0 + 1 >= 1 throws "--port
// needs a value". For {"--port", "9005"} it returns "9005" and leaves i at 1, so the caller's ++i
// moves past the value.
std::string optionValue(const std::vector<std::string>& args, std::size_t& i) {
    if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
    return args[++i];
}

// A leading '-' marks an option that no branch of the caller took, so it is reported as unknown
// instead of being read as a host. The second check requires target to arrive empty, so a second
// host is an error.
void takeHostArgument(const std::string& arg, std::string& target) {
    if (!arg.empty() && arg[0] == '-') throw std::invalid_argument("unknown option " + arg);
    if (!target.empty()) throw std::invalid_argument("one HOST[:PORT] only");
    target = arg;
}

// An unset or empty HOME falls back to ".", giving "./.local/share/selvix-vorov", relative to the
// current directory.
std::string defaultNodeDir() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/selvix-vorov";
}

// Options may come in any order. A scalar option given twice keeps its last value, while --share
// and --server collect every value.
ServeOptions parseServeOptions(const std::vector<std::string>& args) {
    ServeOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The lambda captures i by reference, so each value() call also advances the loop index
        // past the option's argument.
        auto value = [&] { return optionValue(args, i); };
        if (a == "--share")
            o.shareDirs.push_back(value());
        else if (a == "--node-dir")
            o.nodeDir = value();
        else if (a == "--settings")
            o.settingsFile = value();
        else if (a == "--server")
            o.servers.push_back(value());
        else if (a == "--port") {
            // The whole string must be a number: for "80x", end stops at 'x' and the check fails;
            // "" fails the empty test; "0", "-5" and "70000" fail the range.
            const std::string v = value();
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || port < 1 || port > 65535)
                throw std::invalid_argument("--port needs a number from 1 to 65535, not " + v);
            o.port = static_cast<int>(port);
        } else if (a == "--clock-skew-file")
            o.clockSkewFile = value();
        else if (a == "--web")
            o.web = value();
        else if (a == "--no-web")
            o.noWeb = true;
        else if (a == "--no-track-info")
            o.noTrackInfo = true;
        else
            throw std::invalid_argument("unknown option " + a);
    }
    // The defaults are filled after the loop, so the settings default follows a --node-dir given
    // anywhere on the line.
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    if (o.settingsFile.empty()) o.settingsFile = o.nodeDir + "/selvix.ini";
    return o;
}

}  // namespace svx
