/*
 * Runs a program under test in a forked child whose standard output flows through a close-on-exec
 * pipe, and reads that output back line by line against deadlines. readLine buffers partial reads
 * in pending_, waitForLine filters those lines by prefix, and wait reaps the child with
 * non-blocking waitpid polls, caching the status so the destructor skips the kill. runProgram
 * drains a child to end-of-output and then waits briefly for its exit; runNode wraps the node
 * binary in a shell that merges its stderr into the captured stdout.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace svx::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the exec'd program; the write end reaches the child's
    // program only through the dup2 onto fd 1 below.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    // The pointers borrow argv's strings, so argv must stay alive until the execv below; execv
    // wants a mutable char* array ended by nullptr.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(fds[1], 1);
        // Never the runner's terminal: a program that asks on one would wait.
        int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) dup2(nothing, 0);
        // A fresh signal mask: the test runner's blocked signals must not leak.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // argv[0] is used as a path with no PATH search; if exec fails the child exits with 127,
        // which wait reports like any other exit status.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent drops its write end so that a read returns 0 once the child, and anything it
    // started that holds its stdout, has closed it.
    close(fds[1]);
    out_ = fds[0];
}

// A child not yet reaped by wait is killed and reaped here, so no process or zombie outlives the
// object.
ChildProcess::~ChildProcess() {
    if (!exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        // The remaining time is recomputed on each pass, so several partial reads never stretch
        // past the one deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        // A poll time-out (0) loops back to the deadline check and so yields nullopt; an
        // interrupted poll (-1) simply retries.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        // End of output or a read error returns nullopt even if pending_ still holds a last line
        // without a newline; those bytes stay buffered.
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& prefix,
                                                     std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = readLine(left);
        if (!line) return std::nullopt;
        // rfind at position 0 is a prefix test; lines that do not match are consumed and dropped.
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

void ChildProcess::signal(int sig) {
    if (!exited_) kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            // A death by signal becomes 128 plus the signal number, as a shell reports it: SIGKILL
            // gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Checked every 10 ms; when the deadline passes with the child still running, exited_
        // stays false, so the destructor will kill it.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

RunResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ChildProcess child(argv);
    RunResult r;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reads until end of output or the overall deadline; a zero or negative remaining time makes
    // readLine return nullopt and ends the loop.
    while (auto line = child.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now())))
        r.out += *line + "\n";
    auto status = child.wait(std::chrono::milliseconds(2000));
    // -1 marks a child still running 2 s after its output ended; the destructor then kills it.
    r.status = status ? *status : -1;
    return r;
}

std::string nodeBinary() {
    const char* bin = std::getenv("SELVIX_NODE_BIN");
    if (bin && *bin) return bin;
    // Run by hand: the program sits beside the tests in the build tree.
    char self[4096];
    // readlink does not add a terminating zero, hence the size less one and the explicit length n.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "selvix-node";
    std::string dir(self, static_cast<std::size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    // Two path levels are cut: a test at /b/tests/run yields /b/cli/selvix-node.
    return dir.substr(0, dir.rfind('/')) + "/cli/selvix-node";
}

RunResult runNode(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    // With -c the shell takes the binary as $0 and args as $@, sends stderr to the captured
    // stdout, and exec replaces the shell so the pid and exit status are the node's own.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", nodeBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, timeout);
}

}  // namespace svx::test
