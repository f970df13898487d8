#pragma once
// Failures inside the node are exceptions carrying a message. The message ends
// up in log lines, so where the system quotes a text ("Token too long",
// "Invalid number", ...) the error carries exactly that text.
#include <stdexcept>
#include <string>

namespace svx {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// A failure of a file, memory or socket stream, or of a socket call.
class StreamError : public Error {
public:
    explicit StreamError(const std::string& message) : Error(message) {}
};

// No descriptor (handle) was left to open a file: the process's limit, the
// system's, or the node's limit of served files. A passing shortage, not a
// missing file: a server answers it with 503, never 404.
class NoDescriptorLeft : public StreamError {
public:
    explicit NoDescriptorLeft(const std::string& message) : StreamError(message) {}
};

}  // namespace svx
