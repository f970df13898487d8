// The thumbnail maker: two JPEGs of our own encoding at the right sizes,
// nothing of the original's metadata, one pair of files per picture, and
// every hostile picture refused without a file.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>

#include "HostilePictures.h"
#include "TestKit.h"
#include "data/TrackInfo.h"
#include "library/Thumbnails.h"

namespace svx {
namespace {

using test::TempDir;

struct Size {
    int width = 0, height = 0;
};

Size jpegSize(const std::string& jpeg) {
    tjhandle tj = tjInitDecompress();
    Size s;
    int sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &s.width, &s.height,
                            &sub, &cs) != 0)
        s = {};
    tjDestroy(tj);
    return s;
}

std::size_t filesIn(const std::string& dir) {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

TEST(Thumbnails, BothSizesOnTheLongSideNeverEnlarged) {
    struct Case {
        const char* what;
        std::string picture;
        Size large, small;
    } cases[] = {
        {"landscape JPEG", test::testJpeg(1200, 800), {512, 341}, {96, 64}},
        {"portrait PNG", test::testPng(600, 700), {439, 512}, {82, 96}},
        {"large JPEG, scaled decode", test::testJpeg(4000, 3000), {512, 384}, {96, 72}},
        {"smaller than the large size", test::testJpeg(300, 200), {300, 200}, {96, 64}},
        {"smaller than both", test::testPng(50, 40), {50, 40}, {50, 40}},
    };
    for (const Case& c : cases) {
        std::string problem;
        auto thumbs = makeThumbnails(c.picture, problem);
        ASSERT_TRUE(thumbs) << c.what << ": " << problem;
        Size large = jpegSize(thumbs->large), small = jpegSize(thumbs->small);
        EXPECT_EQ(large.width, c.large.width) << c.what;
        EXPECT_EQ(large.height, c.large.height) << c.what;
        EXPECT_EQ(small.width, c.small.width) << c.what;
        EXPECT_EQ(small.height, c.small.height) << c.what;
    }
}

TEST(Thumbnails, CarryNoExifOrOtherMetadata) {
    std::string original = test::testJpeg(640, 480, true);
    ASSERT_NE(original.find("Exif"), std::string::npos);
    std::string problem;
    auto thumbs = makeThumbnails(original, problem);
    ASSERT_TRUE(thumbs) << problem;
    for (const std::string* jpeg : {&thumbs->small, &thumbs->large}) {
        EXPECT_EQ(jpeg->find("Exif"), std::string::npos);
        EXPECT_EQ(jpeg->find("\xFF\xE1"), std::string::npos) << "no APP1 segment";
        EXPECT_NE(*jpeg, original);
    }
}

TEST(Thumbnails, HostilePicturesAreRefused) {
    struct Case {
        const char* what;
        std::string picture;
        const char* reason;  // a word of the problem
    } cases[] = {
        {"65,535 px header", test::hugeHeaderJpeg(), "JPEG"},
        {"PNG bomb", test::pngBomb(), "budget"},
        {"truncated JPEG", test::truncatedJpeg(), "damaged"},
        {"CMYK progressive JPEG", test::cmykProgressiveJpeg(), "CMYK"},
        {"50 MB picture", test::testJpeg(64, 64) + std::string(50u << 20, '\0'), "bytes"},
        {"not a picture", "GIF89a and so on", "not a JPEG or PNG"},
        {"empty", "", "not a JPEG or PNG"},
        {"truncated PNG", test::testPng(300, 300).substr(0, 2000), "PNG"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(makeThumbnails(c.picture, problem)) << c.what;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
    }
    // A progressive picture whose coefficients alone pass the budget.
    PictureLimits small;
    small.maxDecodedBytes = 1u << 20;
    std::string problem;
    EXPECT_FALSE(makeThumbnails(test::testJpeg(2000, 2000), problem, small));
}

TEST(Thumbnails, OnePairOfFilesPerPictureAndNoneForARefusal) {
    TempDir art;
    std::string cover = test::testJpeg(700, 700);
    std::string other = test::testJpeg(700, 700, false, 2);
    std::string key = pictureKey(cover);
    EXPECT_TRUE(isArtKey(key));
    EXPECT_EQ(key, pictureKey(std::string(cover)));
    EXPECT_NE(key, pictureKey(other));
    std::string problem;
    for (int copy = 0; copy < 20; ++copy)
        ASSERT_EQ(storeThumbnails(cover, key, art.path(), problem), StoredPicture::Stored) << problem;
    EXPECT_EQ(filesIn(art.path()), 2u);
    EXPECT_TRUE(std::filesystem::exists(thumbnailPath(art.path(), key, ART_SMALL)));
    EXPECT_TRUE(std::filesystem::exists(thumbnailPath(art.path(), key, ART_LARGE)));
    ASSERT_EQ(storeThumbnails(other, pictureKey(other), art.path(), problem), StoredPicture::Stored);
    EXPECT_EQ(filesIn(art.path()), 4u);
    std::string bomb = test::pngBomb();
    EXPECT_EQ(storeThumbnails(bomb, pictureKey(bomb), art.path(), problem), StoredPicture::Refused);
    EXPECT_EQ(filesIn(art.path()), 4u);
}

}  // namespace
}  // namespace svx
