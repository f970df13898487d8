/*
 * Reads one line from standard input with terminal echo off, prompting on standard error. The
 * terminal state is saved in a file-level variable before echo goes off, so that SIGINT and
 * SIGTERM handlers installed for the wait can put it back; the state and the previous handlers are
 * restored once the line is read.
 */
#include "cli/PasswordPrompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace svx {

namespace {

// The terminal's state before the prompt, for the interrupt handler.
struct termios savedTerminal;

// Handler for SIGINT and SIGTERM while the prompt waits. It restores the saved terminal, ends the
// hidden line with a newline, and exits with 128 plus the signal number, e.g. 130 for SIGINT (2).
extern "C" void restoreAndExit(int sig) {
    tcsetattr(0, TCSANOW, &savedTerminal);
    static const char newline = '\n';
    [[maybe_unused]] auto n = write(2, &newline, 1);
    _exit(128 + sig);
}

}  // namespace

std::optional<std::string> readPasswordNoEcho(const std::string& prompt) {
    if (!isatty(0) || tcgetattr(0, &savedTerminal) != 0) return std::nullopt;

    struct sigaction handler {}, oldInt{}, oldTerm{};
    handler.sa_handler = restoreAndExit;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &oldInt);
    sigaction(SIGTERM, &handler, &oldTerm);
    struct termios quiet = savedTerminal;
    // Clearing ECHO hides what is typed, while ECHONL still echoes the Enter, so the cursor moves
    // on after the hidden input.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH drops input typed before this point, so it is not read as the password.
    tcsetattr(0, TCSAFLUSH, &quiet);
    // Only now: what is typed once the prompt shows is never echoed.
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);

    std::string answer;
    bool got = static_cast<bool>(std::getline(std::cin, answer));

    // The terminal and handlers are put back whether or not getline got a line.
    tcsetattr(0, TCSANOW, &savedTerminal);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    if (!got) {
        std::fputc('\n', stderr);
        return std::nullopt;
    }
    // A line ended by CR LF leaves '\r' after getline, and it is removed here.
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return answer;
}

}  // namespace svx
