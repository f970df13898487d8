#pragma once
// Small generators of hostile audio files: each returns a file's bytes,
// built in memory, so that suites and fuzz seeds carry no big binaries.
#include <cstddef>
#include <cstdint>
#include <string>

namespace svx::test {

// A 32-bit value as four bytes, most significant first (PNG, MP4 and ID3v2.3 sizes).
std::string bigEndian32(std::uint32_t v);
// A 28-bit value as ID3v2's four 7-bit bytes.
std::string synchsafe(std::uint32_t v);

// An MP3 (ID3v2.3 tag, then one silent MPEG frame) whose tag holds `title`
// as its TIT2 frame; its texts are Latin-1.
std::string taggedMp3(const std::string& title, const std::string& artist = "", const std::string& album = "");
// The same with an ID3v2.4 tag whose texts are UTF-8, for any script.
std::string taggedMp3Utf8(const std::string& title, const std::string& artist, const std::string& album);

// An MP3 whose TIT2 frame is compressed and inflates to `textBytes` bytes
// of 'A' (50 MiB from a 51 KB file); `version` 3 or 4.
std::string compressedTitleMp3(std::size_t textBytes, int version = 3);

// An MP3 whose tag holds `count` compressed APIC frames (front covers),
// each stating and inflating to `pictureBytes` bytes of picture (a JPEG's
// first bytes, then zeros), then a TIT2 "After the pictures"; version 2.3.
std::string compressedPicturesMp3(std::size_t pictureBytes, int count);

// An MP3 whose tag nests chapter frames `depth` deep (CHAP in CHAP, or CTOC
// in CTOC), a TIT2 innermost, then a TIT2 "Outer title" at the top level.
std::string nestedChaptersMp3(int depth, bool tableOfContents = false);

// An MP4 ("ftyp", then `moov` boxes nested `depth` deep).
std::string nestedMoovM4a(int depth);

}  // namespace svx::test
