#include "library/TagReader.h"

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>

#include "library/TagStream.h"

namespace svx {

namespace {

std::string clean(const TagLib::String& text) {
    // Only the start of a long text is converted: a tag may hold megabytes.
    std::string s = text.substr(0, MAX_TAG_TEXT).to8Bit(true);
    if (s.size() > MAX_TAG_TEXT) {
        std::size_t cut = MAX_TAG_TEXT;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.resize(cut);
    }
    // A tag is the file author's text: it must not break a log or cache line.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

TrackTexts readFrom(TagLib::IOStream& source) {
    TrackTexts texts;
    if (!source.isOpen()) return texts;
    TagStream stream(source);
    TagLib::FileRef file(&stream, false);
    if (file.isNull() || !file.tag()) return texts;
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

}  // namespace

TrackTexts readTags(const std::string& path) {
    TagLib::FileStream file(path.c_str(), true);
    return readFrom(file);
}

TrackTexts readTagsFromMemory(std::string_view bytes, const std::string& name) {
    // The memory stream takes its name from the data; the extension decides
    // the format first, as it does for a file.
    class NamedStream : public TagLib::ByteVectorStream {
    public:
        NamedStream(const TagLib::ByteVector& data, std::string name)
            : TagLib::ByteVectorStream(data), name_(std::move(name)) {}
        TagLib::FileName name() const override { return name_.c_str(); }

    private:
        std::string name_;
    };
    NamedStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())), name);
    return readFrom(stream);
}

TrackTexts textsFromPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(nameStart);
    std::size_t dot = name.rfind('.');
    TrackTexts texts;
    texts.title = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    if (slash != std::string::npos && slash > 0) {
        std::size_t folderStart = path.rfind('/', slash - 1);
        folderStart = folderStart == std::string::npos ? 0 : folderStart + 1;
        texts.album = path.substr(folderStart, slash - folderStart);
    }
    return texts;
}

}  // namespace svx
