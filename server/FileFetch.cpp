#include "server/FileFetch.h"

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>

#include "server/ServedNode.h"
#include "platform/Error.h"
#include "platform/ServedFile.h"
#include "server/AccessControl.h"
#include "server/HttpAnswers.h"

namespace svx {

namespace {

constexpr std::string_view DEFAULT_STREAM_NAME = "SelvixShare Stream";

// The file name without its directories, for the ICY stream name.
std::string streamName(const std::string& fileName) {
    std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) slash = fileName.rfind('\\');
    if (slash == std::string::npos) return std::string(DEFAULT_STREAM_NAME);
    return fileName.substr(slash + 1);
}

// The text after the last '.', unless there is none or it is the first character.
std::string contentTypeOf(const std::string& fileName) {
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return mimeTypeFor(std::string_view(fileName).substr(dot + 1));
}

void writeRangeNotSatisfiable(RequestContext& request, std::int64_t size) {
    TcpStream& out = request.connection;
    out.writeLine("HTTP/1.1 416 Requested Range Not Satisfiable");
    out.writeLine(SERVER_LINE);
    out.writeLine("Accept-Ranges: bytes");
    out.writeLine(CONNECTION_CLOSE);
    out.writeLine("Content-Range: bytes */" + std::to_string(size));
    out.writeLine("");
    out.flush();
}

void writeHead(RequestContext& request, const std::string& fileName, bool icy, std::int64_t start,
               std::int64_t size) {
    // Built whole, then written once: this is the path of every fetch.
    std::string head;
    head.reserve(320 + fileName.size());
    auto line = [&head](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) head.append(part);
        head.append("\r\n");
    };
    if (icy) {
        line({"ICY 200 OK"});
        line({"icy-metaint:0"});
        line({"icy-name:", streamName(fileName)});
    } else {
        line({STATUS_OK});
    }
    line({SERVER_LINE});
    line({"Accept-Ranges: bytes"});
    line({CONNECTION_CLOSE});
    if (size == 0) {
        line({"Content-Range: bytes */0"});  // there is no last byte to name
    } else {
        line({"Content-Range: bytes ", std::to_string(start), "-", std::to_string(size - 1), "/",
              std::to_string(size)});
    }
    line({"Content-Length: ", std::to_string(size - start)});
    line({"Content-Type: ", contentTypeOf(fileName)});
    line({});
    request.connection.write(head);
}

// Opens the file, writes the head and leaves the body to be sent from the
// requested start. Throws on every failure before the head; `headStarted`
// tells the caller when a failure came after the head began.
void sendFile(RequestContext& request, const std::string& fileName, const HeaderMap& headers,
              bool& headStarted) {
    std::string range = headers.get("range");
    std::int64_t start = range.empty() ? 0 : parseRangeStart(range);
    auto file = std::make_unique<ServedFile>(fileName);
    auto size = static_cast<std::int64_t>(file->size());
    // A start outside the file would give a negative length.
    if (start < 0 || (!range.empty() && start >= size)) {
        headStarted = true;
        writeRangeNotSatisfiable(request, size);
        return;
    }
    headStarted = true;
    writeHead(request, fileName, headers.get("icy-metadata") == "1", start, size);
    request.fileBody = FileBody{std::move(file), static_cast<std::uint64_t>(start),
                                static_cast<std::uint64_t>(size - start)};
}

}  // namespace

std::int64_t parseRangeStart(std::string_view value) {
    std::size_t pos = value.find('=');
    if (pos == std::string_view::npos) pos = value.size();
    while (pos < value.size() && value[pos] == '=') ++pos;
    std::string_view text = value.substr(pos);
    text = text.substr(0, text.find('-'));

    // The text ends at the first '-', so it never carries a sign.
    if (text.empty()) throw Error("Invalid number");
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    std::int64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw Error("Invalid number");
        int digit = c - '0';
        if (result > (MAX - digit) / 10) throw Error("Out of range");
        result = result * 10 + digit;
    }
    return result;
}

std::string mimeTypeFor(std::string_view extension) {
    if (extension.find("mp3") != std::string_view::npos) return "audio/mp3";
    if (extension.find("m4a") != std::string_view::npos) return "audio/x-m4a";
    if (extension.find("ogg") != std::string_view::npos) return "application/ogg";
    return "application/octet-stream";
}

void serveFetch(RequestContext& request, const QueryParams& params, const HeaderMap& headers) {
    if (!checkAuthorization(request, headers)) return;
    ServedNode& node = request.node;
    const std::string* fn = params.find("fn");
    if (!fn) {
        node.logError("Failed parameter search");
        writeNotFound(request);
        return;
    }
    std::string token = *fn;
    std::string fileName;
    if (!node.resolveFileToken(token, fileName)) {
        node.logError("Failed known files");
        writeNotFound(request);
        return;
    }
    // Not flushed: standard output is line-buffered on a terminal anyway,
    // and a flush per request would cost a system call each.
    std::string said;
    said.reserve(32 + token.size() + fileName.size());
    said.append("Fetching : ").append(token).append(" Real file : ").append(fileName).append("\n");
    std::fwrite(said.data(), 1, said.size(), stdout);

    bool headStarted = false;
    try {
        sendFile(request, fileName, headers, headStarted);
    } catch (const NoDescriptorLeft&) {
        // The file is there: a 404 would tell the client it is gone. One
        // text for every file, so the log counts a flood instead of writing it.
        node.logError("Error in serving list: no descriptor left for a file");
        try {
            if (request.connection.isOpen()) writeUnavailable(request);
        } catch (const std::exception&) {
            // The connection broke; the worker closes it.
        }
    } catch (const std::exception& e) {
        if (!request.running.load()) return;  // cut short by a stop: not a failure
        node.logError(std::string("Error in serving list: ") + e.what());
        // Once a head has begun, an error answer would land inside it or in
        // the body; the connection just ends.
        if (headStarted) {
            request.connection.close();
            return;
        }
        try {
            if (request.connection.isOpen()) writeNotFound(request);
        } catch (const std::exception&) {
            // The connection broke; the worker closes it.
        }
    }
}

}  // namespace svx
