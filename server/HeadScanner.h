#pragma once
// Tells, from the bytes of a connection as they arrive, when the request
// head is whole: a request line, header lines, and the empty line that ends
// them. Lines end as the request reader reads them (at LF, CR or CR LF), so
// the I/O stage hands a worker exactly what the reader will consume. It does
// not parse: a head that breaks a limit (an over-long line, too many header
// lines) is reported as Overrun and handed on, so the worker fails it with
// the usual error and answer.
//
// Threads: one thread at a time (the I/O stage).
#include <cstddef>
#include <string_view>

namespace svx {

class HeadScanner {
public:
    enum class State { More, Complete, Overrun };

    HeadScanner(std::size_t lineLimit, std::size_t maxHeaderLines)
        : lineLimit_(lineLimit), maxHeaderLines_(maxHeaderLines) {}

    // Scans the next bytes of the connection. Once Complete or Overrun,
    // further bytes change nothing.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // With Complete: how many of the bytes fed so far the head takes,
    // including its final line end (the LF of a final CR LF only when it
    // came with the CR).
    std::size_t headSize() const { return headSize_; }

private:
    std::size_t lineLimit_;
    std::size_t maxHeaderLines_;
    State state_ = State::More;
    std::size_t fed_ = 0;
    std::size_t lineLength_ = 0;
    std::size_t linesEnded_ = 0;  // the request line counts as the first
    bool afterCr_ = false;        // an LF next is part of the same line end
    std::size_t headSize_ = 0;
};

}  // namespace svx
