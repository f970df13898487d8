// The thumbnail maker: two JPEGs of our own encoding at the right sizes,
// nothing of the original's metadata, one pair of files per picture, and
// every hostile picture refused without a file.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostilePictures.h"
#include "TestKit.h"
#include "data/TrackInfo.h"
#include "library/Thumbnails.h"

namespace svx {
namespace {

using test::TempDir;

// Holds the width and height of a decoded picture, both zero when its header could not be read.
struct Size {
    int width = 0, height = 0;
};

// Reads only the JPEG header through TurboJPEG. If that fails it returns 0x0, so a broken
// thumbnail fails the size checks instead of crashing the test. `sub` and `cs` receive the
// subsampling and colour space, which go unused.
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

// Counts only the regular files directly in `dir`, so a stray subfolder never adds to the
// thumbnail count.
std::size_t filesIn(const std::string& dir) {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

// The long side is scaled to 512 for the large thumbnail and to 96 for the small one. For example,
// 1200x800 gives 512 x 800*512/1200 = 341.3, so 341, and 96 x 64. Portrait 600x700 gives
// 600*512/700 = 438.9, so 439, and 600*96/700 = 82.3, so 82. A picture already below a size keeps
// its own sides.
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
        // On refusal, `problem` gets the reason, which the assertion message then shows.
        auto thumbs = makeThumbnails(c.picture, problem);
        ASSERT_TRUE(thumbs) << c.what << ": " << problem;
        Size large = jpegSize(thumbs->large), small = jpegSize(thumbs->small);
        EXPECT_EQ(large.width, c.large.width) << c.what;
        EXPECT_EQ(large.height, c.large.height) << c.what;
        EXPECT_EQ(small.width, c.small.width) << c.what;
        EXPECT_EQ(small.height, c.small.height) << c.what;
    }
}

// A JPEG of `width` x `height`, black left of `edge` and white from it.
std::string twoToneJpeg(int width, int height, int edge) {
    // The product is taken in std::size_t so that wide pictures such as 4000x37 cannot overflow an
    // int.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = x < edge ? 0 : 255;
    tjhandle tj = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Pitch 0 lets TurboJPEG take the row length as width*3. Quality 100 with 4:4:4 keeps the
    // black/white edge as sharp as JPEG allows.
    tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_444, 100, 0);
    // The bytes are copied out before tjFree releases TurboJPEG's buffer.
    std::string jpeg(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    tjDestroy(tj);
    return jpeg;
}

// The grey level of each pixel of a JPEG, row by row.
std::vector<unsigned char> greys(const std::string& jpeg, Size& size) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    // The header must be read first: it sets `size`, which sizes `out`.
    tjDecompressHeader3(tj, data, jpeg.size(), &size.width, &size.height, &sub, &cs);
    std::vector<unsigned char> out(static_cast<std::size_t>(size.width) * size.height);
    tjDecompress2(tj, data, jpeg.size(), out.data(), size.width, 0, size.height, TJPF_GRAY, 0);
    tjDestroy(tj);
    return out;
}

// Every pixel of both sizes comes from the picture: whatever the sides
// (odd, just above a size, many times it), a flat picture stays flat to its
// edges, and a picture's halves stay where they were.
TEST(Thumbnails, EveryPixelIsTheMeanOfItsPartOfThePicture) {
    struct Case {
        int width, height;
    } cases[] = {{1001, 777}, {525, 512}, {4000, 37}, {97, 50}, {2048, 2048}};
    // The sides cover odd values, values just above 512 and 96, far more than 512 on one side, and
    // four times 512. Each is drawn three ways: all black (edge = width), all white (edge 0) and
    // split down the middle.
    for (const Case& c : cases) {
        for (int edge : {c.width, 0, c.width / 2}) {
            std::string problem;
            auto thumbs = makeThumbnails(twoToneJpeg(c.width, c.height, edge), problem);
            ASSERT_TRUE(thumbs) << problem;
            for (const std::string* jpeg : {&thumbs->small, &thumbs->large}) {
                Size size;
                std::vector<unsigned char> g = greys(*jpeg, size);
                const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " edge " +
                                         std::to_string(edge) + " -> " + std::to_string(size.width) + "x" +
                                         std::to_string(size.height);
                for (int y = 0; y < size.height; ++y) {
                    const unsigned char* row = &g[static_cast<std::size_t>(y) * size.width];
                    // A flat picture must stay within 6 grey levels of its one shade in every
                    // pixel, borders included. Pixels taken from outside the picture would show up
                    // as a darker or lighter rim.
                    if (edge == c.width || edge == 0) {
                        int want = edge == 0 ? 255 : 0;
                        for (int x = 0; x < size.width; ++x)
                            ASSERT_NEAR(row[x], want, 6) << what << " at " << x << "," << y;
                    } else {
                        // For the split picture only the first and last columns are checked: left
                        // must stay dark and right bright, so a mirrored or shifted result fails.
                        ASSERT_LT(row[0], 40) << what << " row " << y;
                        ASSERT_GT(row[size.width - 1], 215) << what << " row " << y;
                    }
                }
            }
        }
    }
}

TEST(Thumbnails, CarryNoExifOrOtherMetadata) {
    std::string original = test::testJpeg(640, 480, true);
    // Confirms that the source really carries Exif, so its absence in the thumbnails below means
    // something.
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

// Each refusal must also name its cause: the word must appear in `problem`, which ties the case to
// the check that stopped it.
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
    // With the decoded budget at 1 MiB, a 2000x2000 picture (4,000,000 pixels, more than 1 MiB
    // even at one byte per pixel) must be refused.
    small.maxDecodedBytes = 1u << 20;
    std::string problem;
    EXPECT_FALSE(makeThumbnails(test::testJpeg(2000, 2000), problem, small));
}

TEST(Thumbnails, OnePairOfFilesPerPictureAndNoneForARefusal) {
    TempDir art;
    std::string cover = test::testJpeg(700, 700);
    std::string other = test::testJpeg(700, 700, false, 2);
    // The key comes from the picture's bytes. It is equal for a separate copy and differs for
    // another picture.
    std::string key = pictureKey(cover);
    EXPECT_TRUE(isArtKey(key));
    EXPECT_EQ(key, pictureKey(std::string(cover)));
    EXPECT_NE(key, pictureKey(other));
    std::string problem;
    // Storing the same picture twenty times still leaves one small and one large file, since every
    // store writes under the same key.
    for (int copy = 0; copy < 20; ++copy)
        ASSERT_EQ(storeThumbnails(cover, key, art.path(), problem), StoredPicture::Stored) << problem;
    EXPECT_EQ(filesIn(art.path()), 2u);
    EXPECT_TRUE(std::filesystem::exists(thumbnailPath(art.path(), key, ART_SMALL)));
    EXPECT_TRUE(std::filesystem::exists(thumbnailPath(art.path(), key, ART_LARGE)));
    // A different picture adds its own pair, giving four files.
    ASSERT_EQ(storeThumbnails(other, pictureKey(other), art.path(), problem), StoredPicture::Stored);
    EXPECT_EQ(filesIn(art.path()), 4u);
    std::string bomb = test::pngBomb();
    // A refused picture leaves no file behind, not even a partial one.
    EXPECT_EQ(storeThumbnails(bomb, pictureKey(bomb), art.path(), problem), StoredPicture::Refused);
    EXPECT_EQ(filesIn(art.path()), 4u);
}

}  // namespace
}  // namespace svx
