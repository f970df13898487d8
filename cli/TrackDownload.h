#pragma once
// One track downloaded from a peer's play URL into a file (or standard
// output), resuming a partial file only when it is the start of the remote
// one. Used by `get URL` and by `get HOST --search ...` for each track.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "data/NodeRecord.h"
#include "cli/PlayUrl.h"

namespace svx {

// Runs one attempt (a request with the password to present, nullopt for
// none) until the peer takes the password; returns the attempt's status.
using PasswordRunner =
    std::function<int(const std::function<int(const std::optional<std::string>&)>& attempt)>;

struct DownloadJob {
    NodeRecord peer;
    PlayUrl url;
    std::string output;  // "-": standard output
    bool force = false;  // start over when the file is not the start of the remote one
};

struct DownloadResult {
    bool alreadyComplete = false;
    bool restarted = false;   // the file differed from the remote one and was fetched again (force)
    std::int64_t bytes = 0;   // size of the file once done
};

// Downloads the job's track; `received` is told first of the bytes already
// in place (a resumed file), then of each block of body bytes as it arrives
// (for progress), each time with the size the file will have when known
// (-1 otherwise). Throws CommandError with the reason when the track could
// not be saved; a partial file it resumed is then left as it was. Any
// thread; jobs on distinct files may run at once.
DownloadResult downloadTrack(const DownloadJob& job, const PasswordRunner& withPassword,
                             const std::function<void(std::int64_t bytes, std::int64_t total)>& received = {});

// True for a play URL of a node: "/fetch?fn=TOKEN" with a token.
bool isFetchUrl(const PlayUrl& url);

}  // namespace svx
