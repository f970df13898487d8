#pragma once
// The few requests a test sends to a node on loopback, over plain Winsock
// so that the checks do not lean on the client code they check.
#include <string>

namespace svx::wintest {

struct HttpReply {
    int status = -1;   // -1: no answer (refused, timed out, no status line)
    std::string head;  // status line and headers
    std::string body;
};

// GET `target` (e.g. "/details") from 127.0.0.1:port as HTTP/1.0, reading
// until the server closes or 10 s pass. `sourceAddress`, when given, is the
// local address to send from (any 127.x.y.z works on loopback).
HttpReply httpGet(int port, const std::string& target, const std::string& sourceAddress = "");

// The port in [first, last] whose GET /details names `friendlyName`; 0 if none.
int findNodePort(const std::string& friendlyName, int first = 9005, int last = 9020);

// The bytes of a file, "" when it cannot be read; and the reverse.
std::string readFileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace svx::wintest
