/*
 * Parses a request head into a method, a decoded path and a query map. Every listener answer is
 * written here too: a status line with its reason phrase, the same fixed headers each time, and a
 * body held in memory, JSON included.
 */
#include "web/WebRequest.h"

#include "server/RequestHandler.h"
#include "web/Json.h"

namespace svx {

std::string WebRequest::param(const std::string& name, const std::string& fallback) const {
    auto it = query.find(name);
    return it == query.end() ? fallback : it->second;
}

namespace {

// One hex digit of either case, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digit positions are checked against the end, so a trailing "%4" or "%" is
            // copied as it is. "a%2Bb" gives "a+b", and since '+' is replaced only when read raw,
            // a decoded %2B stays a plus.
            int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

WebRequest readWebRequest(InStream& in) {
    WebRequest r;
    std::string requestLine = readHeadLines(in, r.headers);
    // "GET /a%20b?x=1&y HTTP/1.1" gives method GET, path "/a b" and query x="1", y="". A line with
    // no space is all method, with an empty path.
    std::size_t sp = requestLine.find(' ');
    r.method = requestLine.substr(0, sp);
    std::string target;
    if (sp != std::string::npos) {
        std::size_t end = requestLine.find(' ', sp + 1);
        target = requestLine.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
    }
    std::size_t q = target.find('?');
    // The path keeps '+' as it is, unlike query names and values.
    r.path = percentDecoded(std::string_view(target).substr(0, q), false);
    if (q != std::string::npos) {
        std::string_view rest = std::string_view(target).substr(q + 1);
        while (!rest.empty()) {
            std::size_t amp = rest.find('&');
            std::string_view pair = rest.substr(0, amp);
            std::size_t eq = pair.find('=');
            std::string name = percentDecoded(pair.substr(0, eq), true);
            std::string value = eq == std::string_view::npos ? "" : percentDecoded(pair.substr(eq + 1), true);
            // A pair with an empty name, as from "&&" or "=v", is dropped.
            if (!name.empty()) r.query[name] = value;
            if (amp == std::string_view::npos) break;
            rest.remove_prefix(amp + 1);
        }
    }
    return r;
}

const char* statusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        // Any code not listed gets the phrase "Status".
        default: return "Status";
    }
}

void writeWebAnswer(TcpStream& out, int status, std::string_view contentType, std::string_view body,
                    std::string_view extraHeaders, bool cacheable) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\n";
    head += "Server: selvixshare/0.943\r\n";
    if (!contentType.empty()) head += "Content-Type: " + std::string(contentType) + "\r\n";
    // The length is always the body's, so an answer with an empty body says 0.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // A cacheable answer may be stored but must be revalidated; every other answer must not be
    // stored.
    head += cacheable ? "Cache-Control: no-cache\r\n" : "Cache-Control: no-store\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += "Referrer-Policy: no-referrer\r\n";
    // Extra headers go before Connection: close and the blank line, so each must end in CR LF.
    head += extraHeaders;
    head += "Connection: close\r\n\r\n";
    out.write(head);
    out.write(body);
    out.flush();
}

void writeJson(TcpStream& out, int status, std::string_view json) {
    writeWebAnswer(out, status, "application/json; charset=utf-8", json);
}

void writeJsonError(TcpStream& out, int status, std::string_view text) {
    writeJson(out, status, "{\"error\":" + jsonString(text) + "}");
}

}  // namespace svx
