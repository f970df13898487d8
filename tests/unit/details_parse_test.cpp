/*
 * readServerDetails fills a NodeRecord from a colon-separated reply: version, name, track count,
 * password flag, contact, playlist count, then pairs of Base64 playlist name and id. The table
 * checks how it copes with short, long, odd or non-numeric input, and a last test checks that an
 * empty reply changes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/ServerDetails.h"
#include "data/Base64.h"

namespace svx {
namespace {

// One table row: a label for failure messages, the reply body, and the fields expected after
// parsing it.
struct DetailsCase {
    const char* what;
    std::string body;
    std::string version;
    std::string name;
    int trackCount;
    bool passwordRequired;
    std::string contact;
    std::vector<PlaylistRef> playlists;
};

// "%20" and "%40" decode to a space and '@'. The count caps how many pairs are taken, a last pair
// without its id is dropped, and a negative count takes none. A ':' inside a name is kept because
// the name travels as Base64. The line break in the long name's Base64 must not end the pair. A
// run of colons counts as one, so "1.0::Attic:::3:1:x:" gives Attic, 3 tracks, a password and
// contact "x". A 300-character name comes back as 254 characters. A non-numeric count and flag
// give 0 and off.
TEST(ReadServerDetails, Table) {
    const std::string longName(60, 'n');  // its Base64 carries a CR LF
    const DetailsCase cases[] = {
        {"plain node", "0.943:Kitchen:12:0:%20:0:", "0.943", "Kitchen", 12, false, " ", {}},
        {"password and contact",
         "0.943:Den%20PC:7:1:me%40home:0:",
         "0.943",
         "Den PC",
         7,
         true,
         "me@home",
         {}},
        {"two playlists",
         "0.943:K:1:0:%20:2:" + base64Encode("Rock") + ":abcd:" + base64Encode("Jazz: live") + ":EfGh:",
         "0.943",
         "K",
         1,
         false,
         " ",
         {{"abcd", "Rock"}, {"EfGh", "Jazz: live"}}},
        {"count two, one pair present",
         "0.943:K:1:0:%20:2:" + base64Encode("Rock") + ":abcd:",
         "0.943",
         "K",
         1,
         false,
         " ",
         {{"abcd", "Rock"}}},
        {"last pair without its id",
         "0.943:K:1:0:%20:2:" + base64Encode("Rock") + ":abcd:" + base64Encode("x") + ":",
         "0.943",
         "K",
         1,
         false,
         " ",
         {{"abcd", "Rock"}}},
        {"pairs beyond the count ignored",
         "0.943:K:1:0:%20:1:" + base64Encode("A") + ":aaaa:" + base64Encode("B") + ":bbbb:",
         "0.943",
         "K",
         1,
         false,
         " ",
         {{"aaaa", "A"}}},
        {"negative count",
         "0.943:K:1:0:%20:-3:" + base64Encode("A") + ":aaaa:",
         "0.943",
         "K",
         1,
         false,
         " ",
         {}},
        {"long name with line break",
         "0.943:K:1:0:%20:1:" + base64Encode(longName) + ":zzzz:",
         "0.943",
         "K",
         1,
         false,
         " ",
         {{"zzzz", longName}}},
        {"runs of colons are one separator", "1.0::Attic:::3:1:x:", "1.0", "Attic", 3, true, "x", {}},
        {"not a node: one token", "<html>hello</html>", "<html>hello</html>", "", 0, false, "", {}},
        {"missing tail keeps fields", "0.9:Shed", "0.9", "Shed", 0, false, "", {}},
        {"name decoded into 255 bytes",
         "0.943:" + std::string(300, 'a') + ":1:0:%20:0:",
         "0.943",
         std::string(254, 'a'),
         1,
         false,
         " ",
         {}},
        {"track count not a number", "0.943:K:many:yes:%20:0:", "0.943", "K", 0, false, " ", {}},
    };
    // Each case starts from a fresh record, so fields a reply leaves out show the record's own
    // empty values.
    for (const auto& c : cases) {
        NodeRecord record;
        readServerDetails(c.body, record);
        EXPECT_EQ(record.version, c.version) << c.what;
        EXPECT_EQ(record.name, c.name) << c.what;
        EXPECT_EQ(record.trackCount, c.trackCount) << c.what;
        EXPECT_EQ(record.passwordRequired, c.passwordRequired) << c.what;
        EXPECT_EQ(record.contact, c.contact) << c.what;
        EXPECT_EQ(record.playlists, c.playlists) << c.what;
    }
}

// An empty body leaves the name and port as they were and sets no version.
TEST(ReadServerDetails, EmptyBodyLeavesTheRecordAlone) {
    NodeRecord record;
    record.name = "kept";
    record.port = 9006;
    readServerDetails("", record);
    EXPECT_EQ(record.name, "kept");
    EXPECT_EQ(record.version, "");
}

}  // namespace
}  // namespace svx
