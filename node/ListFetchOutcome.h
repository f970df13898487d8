#pragma once
// What became of fetching one peer's list, so that the user is told in words
// why a view stayed empty or short. Plain record; any thread.
#include <cstddef>

namespace svx {

struct ListFetchOutcome {
    enum class Kind {
        WHOLE,        // the list came whole and every entry was kept
        CUT,          // entries were left out (see `kept`, `seen`, `bodyCut`)
        UNREACHABLE,  // no connection could be made
        REFUSED,      // the peer wants a password it was not given
        HTTP_ERROR,   // the peer answered with another status (`status`)
        NO_ANSWER,    // the connection ended or timed out before an answer
        STOPPED,      // the node stopped, or a newer request took over
    };
    Kind kind = Kind::WHOLE;
    int status = -1;         // the peer's status code, -1 when none came
    std::size_t kept = 0;    // entries handed over
    std::size_t seen = 0;    // entries in what arrived, kept or not
    bool bodyCut = false;    // the body was longer than the most we read
    bool damaged = false;    // the text ended early or was damaged
};

}  // namespace svx
