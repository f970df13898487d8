/*
 * Gets a track's title, artist and album either from its tags, read through TagLib and passed
 * through clean, or from its path alone.
 */
#include "node/TagReader.h"

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>

namespace svx {

namespace {

// For example, "\tSong\n" becomes " Song " and is trimmed to "Song"; text made only of spaces or
// control bytes yields "".
std::string clean(const TagLib::String& text) {
    std::string s = text.to8Bit(true);
    // A tag is the file author's text: it must not break a log or cache line.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

TrackTexts readTags(const std::string& path) {
    TrackTexts texts;
    // Passing false tells TagLib not to read audio properties, so only the tags are parsed.
    TagLib::FileRef file(path.c_str(), false);
    if (file.isNull() || !file.tag()) return texts;
    // Only empty fields are filled, so the main tag wins and the WAV INFO chunk only fills its
    // gaps.
    auto fill = [&](const TagLib::Tag* tag) {
        if (texts.title.empty()) texts.title = clean(tag->title());
        if (texts.artist.empty()) texts.artist = clean(tag->artist());
        if (texts.album.empty()) texts.album = clean(tag->album());
    };
    fill(file.tag());
    // A WAV file's main tag is its ID3v2 chunk; most tools write RIFF INFO.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.file()); wav && wav->hasInfoTag())
        fill(wav->InfoTag());
    return texts;
}

TrackTexts textsFromPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(nameStart);
    std::size_t dot = name.rfind('.');
    TrackTexts texts;
    // For example, "/music/Live/song.mp3" gives the title "song" and the album "Live"; a name
    // whose only dot is its first character, like ".mp3", is kept whole.
    texts.title = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    // With no slash, or a slash at position 0 (a file in the root), the album stays empty.
    if (slash != std::string::npos && slash > 0) {
        std::size_t folderStart = path.rfind('/', slash - 1);
        folderStart = folderStart == std::string::npos ? 0 : folderStart + 1;
        texts.album = path.substr(folderStart, slash - folderStart);
    }
    return texts;
}

}  // namespace svx
