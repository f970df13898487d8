// The small parsers of the server: the Range start, content types and the
// query string.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Error.h"
#include "server/FileFetch.h"
#include "server/RequestTables.h"

namespace svx {
namespace {

// The start is the run of digits after '='. 3221225472 needs more than 32 bits, INT64_MAX is
// accepted, and bytes=0042 with no dash gives 42.
TEST(ParseRangeStart, ReadsTheStartAsSigned64Bit) {
    struct Case {
        const char* value;
        std::int64_t start;
    } cases[] = {
        {"bytes=200-", 200},
        {"bytes=100-199", 100},
        {"bytes=0-99,200-299", 0},
        {"bytes==7-", 7},
        {"bytes=3221225472-", 3221225472LL},
        {"bytes=9223372036854775807-", INT64_MAX},
        {"bytes=0042", 42},
    };
    for (const Case& c : cases) EXPECT_EQ(parseRangeStart(c.value), c.start) << c.value;
}

// A suffix range, a sign, a blank or a letter before the dash gives Invalid number. A number one
// past INT64_MAX, or anything longer, gives Out of range.
TEST(ParseRangeStart, RefusesWhatIsNotAStart) {
    struct Case {
        const char* value;
        const char* message;
    } cases[] = {
        {"bytes=-500", "Invalid number"},
        {"bytes=", "Invalid number"},
        {"200-", "Invalid number"},  // no '=': nothing is left
        {"bytes=+5-", "Invalid number"},
        {"bytes=1 -", "Invalid number"},
        {"bytes=12a-", "Invalid number"},
        {"bytes=9223372036854775808-", "Out of range"},
        {"bytes=99999999999999999999-", "Out of range"},
    };
    for (const Case& c : cases) {
        try {
            parseRangeStart(c.value);
            ADD_FAILURE() << c.value << " was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message) << c.value;
        }
    }
}

// An extension that contains a known one matches, so mp3x maps to audio/mp3. The match is
// case-sensitive, so Mp3 falls back to application/octet-stream, and so do flac and the empty
// extension.
TEST(MimeTypeFor, CaseSensitiveContainment) {
    struct Case {
        const char* extension;
        const char* type;
    } cases[] = {
        {"mp3", "audio/mp3"},
        {"mp3x", "audio/mp3"},
        {"Mp3", "application/octet-stream"},
        {"m4a", "audio/x-m4a"},
        {"ogg", "application/ogg"},
        {"flac", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(mimeTypeFor(c.extension), c.type) << c.extension;
}

// Names are stored in lower case, so FN is found as fn, and values keep %20 undecoded. After &&
// the name runs across '&' up to the next '=', which gives the single name x&y with the value 1.
TEST(ParseQuery, PairsAsTheyStand) {
    QueryParams params;
    parseQuery("/fetch??FN=a%20b&&x&y==1", params);
    ASSERT_NE(params.find("fn"), nullptr);
    EXPECT_EQ(*params.find("fn"), "a%20b");
    ASSERT_NE(params.find("x&y"), nullptr) << "a name runs to the next '='";
    EXPECT_EQ(*params.find("x&y"), "1");
    EXPECT_EQ(params.find("x"), nullptr);

    QueryParams bare;
    // A name with no '=' gets an empty value, and a path with no '?' adds no entries.
    parseQuery("/list?flag", bare);
    ASSERT_NE(bare.find("flag"), nullptr);
    EXPECT_EQ(*bare.find("flag"), "");

    QueryParams none;
    parseQuery("/list", none);
    EXPECT_EQ(none.find(""), nullptr);
}

// Names are compared ignoring case, so fn and Fn count as a duplicate and parseQuery throws.
TEST(ParseQuery, RefusesANameTwice) {
    QueryParams params;
    try {
        parseQuery("/fetch?fn=a&Fn=b", params);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Duplicate items not allowed in this string list");
    }
}

}  // namespace
}  // namespace svx
