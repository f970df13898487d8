/*
 * Passes requests between a local command and a running node through files in the node directory's
 * "requests" folder. askRunningNode writes NAME.req, then polls every 20 ms for NAME.done until
 * the timeout. answerRequests, run by the node, reads each .req, writes the answer as .done,
 * removes the .req, and deletes old .done and .tmp files. The two sides share only file names, so
 * each request's name must be unique.
 */
#include "cli/NodeRequests.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "cli/CommandError.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace svx {

namespace {

namespace fs = std::filesystem;

// 1 << 20 bytes is 1 MiB.
constexpr std::size_t MAX_REQUEST = 1 << 20;
constexpr auto UNCLAIMED_ANSWER_AGE = std::chrono::minutes(1);

}  // namespace

std::string requestsFolder(const std::string& nodeDir) { return nodeDir + "/requests"; }

std::optional<std::string> askRunningNode(const std::string& nodeDir, const std::string& request,
                                          std::chrono::milliseconds timeout) {
    const std::string folder = requestsFolder(nodeDir);
    std::error_code ec;
    // An error here is ignored; a missing folder shows up as a failed write below.
    fs::create_directories(folder, ec);
    static std::atomic<int> sequence{0};
    // The process id, a per-process counter and the clock's tick count keep names apart across
    // processes and across calls.
    const std::string name = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(sequence++) + "-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        // Written beside, then renamed: the node never reads half a request.
        replaceFile(name + ".req", request);
    } catch (const StreamError& e) {
        throw CommandError(std::string("cannot write a request to the node: ") + e.what());
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(name + ".done", ec)) {
            std::string answer;
            try {
                // An unreadable answer is returned as an empty string, not as nullopt.
                answer = readFile(name + ".done");
            } catch (const StreamError&) {
            }
            removeFile(name + ".done");
            return answer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // If the node took the request just before this, its late .done is later removed by the age
    // rule in answerRequests.
    removeFile(name + ".req");
    return std::nullopt;
}

void answerRequests(const std::string& nodeDir, const std::function<std::string(const std::string&)>& answer) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    // A missing folder sets ec, and the loop then does nothing.
    for (auto it = fs::directory_iterator(requestsFolder(nodeDir), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path path = it->path();
        std::error_code statError;
        if (path.extension() == ".done" || path.extension() == ".tmp") {
            const auto written = fs::last_write_time(path, statError);
            if (!statError && now - written > UNCLAIMED_ANSWER_AGE) removeFile(path.string());
            continue;
        }
        if (path.extension() != ".req") continue;
        std::string text;
        try {
            // A file that is too large, or whose size cannot be read, leaves text empty, which
            // earns the error reply below.
            if (fs::file_size(path, statError) > MAX_REQUEST || statError)
                text = "";
            else
                text = readFile(path.string());
        } catch (const StreamError&) {
        }
        // An empty request file gets the same error reply without reaching answer.
        const std::string reply = text.empty() ? "error\nthe request could not be read\n" : answer(text);
        fs::path done = path;
        done.replace_extension(".done");
        try {
            // A failed write is ignored; the client then times out and withdraws its request.
            replaceFile(done.string(), reply);
        } catch (const StreamError&) {
        }
        // The request is removed even when its answer could not be written, so it is never
        // answered twice.
        removeFile(path.string());
    }
}

}  // namespace svx
