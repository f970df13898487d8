// The scanner that tells when a request head is whole, fed the bytes of a
// connection in the pieces they arrive in.
#include "fuzz/FuzzKit.h"
#include "platform/Stream.h"
#include "server/HeadScanner.h"

using namespace svx;

// Small limits, so over-long lines and heads are reached quickly.
constexpr std::size_t LINE_LIMIT_HERE = 64;
constexpr std::size_t HEADER_LINES_HERE = 8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says how the rest is cut into pieces.
    const std::size_t piece = data[0] % 16 + 1;
    std::string_view bytes = fuzz::asText(data + 1, size - 1);

    HeadScanner whole(LINE_LIMIT_HERE, HEADER_LINES_HERE);
    whole.feed(bytes);
    HeadScanner pieces(LINE_LIMIT_HERE, HEADER_LINES_HERE);
    for (std::size_t at = 0; at < bytes.size(); at += piece) pieces.feed(bytes.substr(at, piece));

    FUZZ_CHECK(whole.state() == pieces.state());
    if (whole.state() != HeadScanner::State::Complete) return 0;
    // A CR that ends a piece ends the head; the LF after it is not waited for.
    const std::size_t head = whole.headSize();
    FUZZ_CHECK(pieces.headSize() == head ||
               (pieces.headSize() + 1 == head && bytes[head - 2] == '\r' && bytes[head - 1] == '\n'));
    FUZZ_CHECK(head <= bytes.size());

    // The request reader takes exactly the head: the request line, header
    // lines within the limits, then the empty line at its very end.
    MemoryInStream in{std::string(bytes.substr(0, head))};
    in.line(LINE_LIMIT_HERE);
    std::size_t headerLines = 0;
    while (!in.line(LINE_LIMIT_HERE).empty()) FUZZ_CHECK(++headerLines <= HEADER_LINES_HERE);
    FUZZ_CHECK(in.atEnd());
    return 0;
}
