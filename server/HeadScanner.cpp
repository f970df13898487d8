#include "server/HeadScanner.h"

namespace svx {

HeadScanner::State HeadScanner::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && state_ == State::More; ++i) {
        char c = bytes[i];
        bool crLf = afterCr_ && c == '\n';
        afterCr_ = c == '\r';
        if (crLf) continue;
        if (c != '\r' && c != '\n') {
            // The reader fails a line once it holds more than the limit.
            if (++lineLength_ > lineLimit_) state_ = State::Overrun;
            continue;
        }
        bool empty = lineLength_ == 0;
        lineLength_ = 0;
        // The first line is the request line, even when empty; after it an
        // empty line ends the head.
        if (linesEnded_ > 0 && empty) {
            state_ = State::Complete;
            headSize_ = fed_ + i + 1;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++headSize_;
        } else if (++linesEnded_ > maxHeaderLines_ + 1) {
            state_ = State::Overrun;
        }
    }
    fed_ += bytes.size();
    return state_;
}

}  // namespace svx
