#include "library/TagReader.h"

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/xingheader.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <charconv>
#include <memory>
#include <string_view>

#include "data/TextMap.h"
#include "library/FileReadStream.h"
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

// The leading number of "3" or "3/12"; 0 when there is none or it does not fit.
std::uint16_t leadingNumber(const TagLib::String& text) {
    std::string s = text.substr(0, 16).to8Bit(true);
    std::size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(s.data() + start, s.data() + s.size(), value);
    (void)end;
    return ec == std::errc() && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

constexpr std::size_t MAX_GENRE_TEXT = 128;

std::uint16_t discNumber(TagLib::Ogg::XiphComment* xiph) {
    if (!xiph) return 0;
    const TagLib::Ogg::FieldListMap& fields = xiph->fieldListMap();
    auto it = fields.find("DISCNUMBER");
    return it != fields.end() && !it->second.isEmpty() ? leadingNumber(it->second.front()) : 0;
}

// The disc number, from the tag's own field where the format is a common
// one: the generic property map converts every frame, which costs a first
// scan more than the tag's reading itself.
std::uint16_t discNumber(TagLib::File& file) {
    TagLib::ID3v2::Tag* id3 = nullptr;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file))
        id3 = mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
        id3 = wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file))
        return flac->hasXiphComment() ? discNumber(flac->xiphComment()) : 0;
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file))
        return discNumber(vorbis->tag());
    else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(&file))
        return discNumber(opus->tag());
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
        TagLib::MP4::Tag* tag = mp4->tag();
        if (!tag || !tag->contains("disk")) return 0;
        int disc = tag->item("disk").toIntPair().first;
        return disc > 0 && disc <= 0xFFFF ? static_cast<std::uint16_t>(disc) : 0;
    } else {
        TagLib::PropertyMap properties = file.properties();
        auto disc = properties.find("DISCNUMBER");
        return disc != properties.end() && !disc->second.isEmpty() ? leadingNumber(disc->second.front()) : 0;
    }
    if (!id3) return 0;
    const TagLib::ID3v2::FrameList& frames = id3->frameListMap()["TPOS"];
    return frames.isEmpty() ? 0 : leadingNumber(frames.front()->toString());
}

std::uint16_t clampNumber(unsigned value) { return value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0; }

std::uint32_t toMs(double ms) { return ms > 0 && ms < 4e9 ? static_cast<std::uint32_t>(std::lround(ms)) : 0; }

// The length of an MP3 from its first frame, with the library's own header
// readers: a Xing or VBRI header's frame count, else (a constant bit rate)
// the stream's size over the bit rate. The library's audio properties also
// look for the last frame, byte by byte back from the end of the file, which
// cost a first scan more than all of its tag reading; the two agree within
// a frame.
std::uint32_t mpegLengthMs(TagLib::MPEG::File& file) {
    const long first = file.firstFrameOffset();
    if (first < 0) return 0;
    const TagLib::MPEG::Header header(&file, first, false);
    if (!header.isValid() || header.frameLength() <= 0) return 0;
    file.seek(first);
    const TagLib::MPEG::XingHeader xing(file.readBlock(static_cast<unsigned long>(header.frameLength())));
    if (xing.isValid() && xing.totalFrames() > 0 && header.samplesPerFrame() > 0 && header.sampleRate() > 0)
        return toMs(1000.0 * header.samplesPerFrame() / header.sampleRate() * xing.totalFrames());
    if (header.bitrate() <= 0) return 0;
    long end = file.length();
    if (file.hasID3v1Tag()) end -= 128;
    if (file.hasAPETag() && file.APETag()->footer()) end -= static_cast<long>(file.APETag()->footer()->completeTagSize());
    return end > first ? toMs((end - first) * 8.0 / header.bitrate()) : 0;
}

// An MP3 opened without the library's audio properties (see mpegLengthMs);
// null when the stream is no MP3 to the library, which the caller then
// leaves to the library's own detection.
TagLib::File* openMp3(TagLib::IOStream& stream) {
    std::string_view name = stream.name();
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    std::string_view extension = name.substr(dot + 1);
    if (!equalsIgnoreCase(extension, "mp3") && !equalsIgnoreCase(extension, "mp2")) return nullptr;
    auto file = std::make_unique<TagLib::MPEG::File>(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file->isValid()) return nullptr;
    return file.release();
}

void readInfo(TagLib::FileRef& file, TrackInfo& info) {
    const TagLib::Tag* tag = file.tag();
    // A WAV file's main tag is its ID3v2 chunk; most tools write RIFF INFO.
    const TagLib::Tag* wavInfo = nullptr;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.file()); wav && wav->hasInfoTag())
        wavInfo = wav->InfoTag();
    info.track = clampNumber(tag->track() ? tag->track() : wavInfo ? wavInfo->track() : 0);
    info.year = clampNumber(tag->year() ? tag->year() : wavInfo ? wavInfo->year() : 0);
    TagLib::String genreText = tag->genre();
    if (genreText.isEmpty() && wavInfo) genreText = wavInfo->genre();
    std::string genre = clean(genreText);
    if (genre.size() > MAX_GENRE_TEXT) {
        std::size_t cut = MAX_GENRE_TEXT;
        while (cut > 0 && (static_cast<unsigned char>(genre[cut]) & 0xC0) == 0x80) --cut;
        genre.resize(cut);
    }
    info.genre = std::move(genre);
    info.disc = discNumber(*file.file());
    if (const TagLib::AudioProperties* audio = file.audioProperties()) {
        int ms = audio->lengthInMilliseconds();
        info.durationMs = ms > 0 ? static_cast<std::uint32_t>(ms) : 0;
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file())) {
        info.durationMs = mpegLengthMs(*mpeg);
    }
}

TrackTexts readFrom(TagLib::IOStream& source, EmbeddedPicture* picture, std::size_t maxPictureBytes) {
    TrackTexts texts;
    if (!source.isOpen()) return texts;
    TagStream stream(source);
    TagLib::File* mp3 = openMp3(stream);
    TagLib::FileRef file = mp3 ? TagLib::FileRef(mp3) : TagLib::FileRef(&stream, true, TagLib::AudioProperties::Fast);
    if (file.isNull() || !file.tag()) return texts;
    readInfo(file, texts.info);
    if (picture) *picture = embeddedPicture(*file.file(), maxPictureBytes);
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

TrackTexts readTags(const std::string& path, EmbeddedPicture* picture, std::size_t maxPictureBytes) {
    FileReadStream file(path);
    return readFrom(file, picture, maxPictureBytes);
}

TrackTexts readTagsFromMemory(std::string_view bytes, const std::string& name, EmbeddedPicture* picture,
                              std::size_t maxPictureBytes) {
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
    return readFrom(stream, picture, maxPictureBytes);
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
