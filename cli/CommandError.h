#pragma once
// A failure a command reports to its user: main prints "selvix-node: " and
// the message on standard error and exits with status 1.
#include <stdexcept>

namespace svx {

struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace svx
