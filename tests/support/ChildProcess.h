#pragma once
// A child program for black-box tests: its standard output is read line by
// line with a time-out; destroying it kills it if it still runs.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace svx::test {

class ChildProcess {
public:
    // Starts argv[0] with the arguments; stdout is captured, stderr kept,
    // stdin is /dev/null.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output, or nullopt at the end or after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Reads lines until one starts with `prefix`; returns it or nullopt.
    std::optional<std::string> waitForLine(const std::string& prefix, std::chrono::milliseconds timeout);
    void signal(int sig);
    // Waits up to `timeout` for the exit; the exit status, or nullopt.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool exited_ = false;
    int status_ = 0;
};

// Runs a program to its end (at most `timeout`) and returns its exit status
// and standard output.
struct RunResult {
    int status = -1;
    std::string out;
};
RunResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The selvix-node binary under test (from the environment CTest sets).
std::string nodeBinary();

// Runs the node program with `args` to its end, its standard error merged
// into the output, standard input /dev/null.
RunResult runNode(const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace svx::test
