#pragma once
// Asking the user for a password on the terminal, without echo.
#include <optional>
#include <string>

namespace svx {

// Prints `prompt` on standard error and reads one line from standard input
// with echo off, restoring the terminal afterwards (also on Ctrl-C, which
// then ends the program). nullopt when standard input is not a terminal or
// is at its end. Main thread only.
std::optional<std::string> readPasswordNoEcho(const std::string& prompt);

}  // namespace svx
