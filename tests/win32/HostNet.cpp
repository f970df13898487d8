#include "HostNet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace svx::wintest {

namespace {

void startWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::string percentDecoded(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            out += static_cast<char>(std::strtol(in.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

}  // namespace

HttpReply httpGet(int port, const std::string& target, const std::string& sourceAddress) {
    startWinsock();
    HttpReply reply;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return reply;
    DWORD timeoutMs = 10000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!sourceAddress.empty()) {
        inet_pton(AF_INET, sourceAddress.c_str(), &addr.sin_addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            closesocket(s);
            return reply;
        }
    }
    addr.sin_port = htons(static_cast<u_short>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        closesocket(s);
        return reply;
    }
    std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string all;
    char buf[8192];
    for (int n; (n = recv(s, buf, sizeof(buf), 0)) > 0;) all.append(buf, n);
    closesocket(s);

    std::size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    reply.head = all.substr(0, end + 2);
    reply.body = all.substr(end + 4);
    int status = 0;
    if (std::sscanf(reply.head.c_str(), "HTTP/%*d.%*d %d", &status) == 1) reply.status = status;
    return reply;
}

int findNodePort(const std::string& friendlyName, int first, int last) {
    for (int port = first; port <= last; ++port) {
        HttpReply r = httpGet(port, "/details");
        if (r.status != 200) continue;
        // version:name:...; the name is percent-encoded.
        std::size_t a = r.body.find(':');
        std::size_t b = a == std::string::npos ? a : r.body.find(':', a + 1);
        if (b != std::string::npos && percentDecoded(r.body.substr(a + 1, b - a - 1)) == friendlyName) return port;
    }
    return 0;
}

std::string readFileBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string bytes;
    char buf[8192];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace svx::wintest
