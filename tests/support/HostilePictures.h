#pragma once
// Pictures for the cover suites, made in memory: sound ones of a given size,
// and the hostile corpus (a JPEG header of 65,535 x 65,535 px, a PNG bomb, a
// truncated JPEG, a CMYK progressive JPEG), and audio files that carry them.
// POSIX test kit only (it encodes with TurboJPEG).
#include <cstddef>
#include <string>

namespace svx::test {

// A JPEG of `width` x `height` px of a colour gradient with noise; with
// `exif`, an APP1 Exif segment holding a GPS tag follows the start marker.
std::string testJpeg(int width, int height, bool exif = false, int seed = 1);
// A PNG (8-bit RGB) of a gradient.
std::string testPng(int width, int height);

// A small JPEG whose frame header says 65,535 x 65,535 px.
std::string hugeHeaderJpeg();
// A PNG of 10,000 x 10,000 px of zeros: a few hundred KB that inflate to 100 MB.
std::string pngBomb();
// A JPEG cut in the middle of its scan.
std::string truncatedJpeg();
// A progressive JPEG in CMYK (stored as YCCK).
std::string cmykProgressiveJpeg();

// An MP3 whose ID3v2.3 tag holds title, track ("3/12"), disc ("2/2"), year,
// genre and, when `picture` is not empty, an APIC of `pictureType` (3: front
// cover) with `picture` as its data.
struct Mp3Fields {
    std::string title = "A title";
    std::string track;
    std::string disc;
    std::string year;
    std::string genre;
    std::string picture;
    int pictureType = 3;
    std::string otherPicture;  // a second APIC, of type 0 (other), before the first
};
std::string mp3With(const Mp3Fields& fields);

}  // namespace svx::test
