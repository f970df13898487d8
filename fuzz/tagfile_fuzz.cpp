// The node's tag reader wrapper over any file: the first input byte picks
// the file name's extension (and so the format tried first), the rest is
// the file. The library itself is not instrumented; what is checked is our
// side: every text within 1023 bytes of UTF-8 with no control byte, and no
// crash, hang or blow-up through the ID3v2 defusing and the read budget.
#include "fuzz/FuzzKit.h"
#include "library/TagReader.h"

using namespace svx;

namespace {

bool isCleanUtf8(const std::string& s) {
    if (s.size() > MAX_TAG_TEXT) return false;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return false;
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return s.empty() || (s.front() != ' ' && s.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"f.mp3", "f.m4a", "f.ogg", "f.flac", "f.wav", "f.aiff",
                                         "f.wma", "f.ape", "f.mpc", "f.wv",   "f.opus", "f.unknown"};
    if (size == 0) return 0;
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    TrackTexts t = readTagsFromMemory(fuzz::asText(data + 1, size - 1), name);
    FUZZ_CHECK(isCleanUtf8(t.title));
    FUZZ_CHECK(isCleanUtf8(t.artist));
    FUZZ_CHECK(isCleanUtf8(t.album));
    return 0;
}
