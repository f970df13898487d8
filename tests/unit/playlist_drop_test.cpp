// Drops on the plug-in's tree items: which are refused, which only asked about.
#include <gtest/gtest.h>

#include "ui/PlaylistDrop.h"

namespace svx {
namespace {

// Each case pairs a drop type and whether data came with it with the expected step. Types 0 and 1
// are accepted without data and ask for a name with data; types 2 and -1 are refused either way.
TEST(PlaylistDrop, StepOfEachTypeWithAndWithoutData) {
    struct Case {
        int type;
        bool hasData;
        DropStep step;
    } cases[] = {
        {0, false, DropStep::ACCEPT},   {1, false, DropStep::ACCEPT},   {0, true, DropStep::ASK_NAME},
        {1, true, DropStep::ASK_NAME},  {2, false, DropStep::REFUSE},   {2, true, DropStep::REFUSE},
        {-1, true, DropStep::REFUSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dropStep(c.type, c.hasData), c.step) << c.type << " " << c.hasData;
        // dropLogLine formats every type the same way, refused ones included, so type -1 gives
        // "Drop Type : -1".
        EXPECT_EQ(dropLogLine(c.type), "Drop Type : " + std::to_string(c.type));
    }
}

TEST(PlaylistDrop, OnlyTheFirstFileNameCounts) {
    // The argument is a run of names, each ended by a NUL. Only the text before the first NUL
    // comes back, so a leading NUL and a null pointer both give an empty string.
    EXPECT_EQ(firstDroppedFile("C:\\a.m3u\0C:\\b.m3u\0"), "C:\\a.m3u");
    EXPECT_EQ(firstDroppedFile("\0"), "");
    EXPECT_EQ(firstDroppedFile(nullptr), "");
}

}  // namespace
}  // namespace svx
