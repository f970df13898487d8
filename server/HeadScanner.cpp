#include "server/HeadScanner.h"

namespace svx {

HeadScanner::State HeadScanner::feed(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n && state_ == State::More) {
        char c = bytes[i];
        if (c != '\r' && c != '\n') {
            // A run of line bytes: only its length matters.
            std::size_t end = i + 1;
            while (end < n && bytes[end] != '\r' && bytes[end] != '\n') ++end;
            lineLength_ += end - i;
            afterCr_ = false;
            // The reader fails a line once it holds more than the limit.
            if (lineLength_ > lineLimit_) state_ = State::Overrun;
            i = end;
            continue;
        }
        bool crLf = afterCr_ && c == '\n';
        afterCr_ = c == '\r';
        if (!crLf) {
            bool empty = lineLength_ == 0;
            lineLength_ = 0;
            // The first line is the request line, even when empty; after it
            // an empty line ends the head.
            if (linesEnded_ > 0 && empty) {
                state_ = State::Complete;
                headSize_ = fed_ + i + 1;
                if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++headSize_;
            } else if (++linesEnded_ > maxHeaderLines_ + 1) {
                state_ = State::Overrun;
            }
        }
        ++i;
    }
    fed_ += n;
    return state_;
}

}  // namespace svx
