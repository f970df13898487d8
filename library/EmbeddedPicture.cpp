/*
 * Extracts the embedded cover picture from a TagLib file by testing its concrete format and
 * reading that format's picture store. MPEG, WAV and AIFF use ID3v2 picture frames, FLAC uses
 * picture blocks and then Xiph comments, Vorbis and Opus use their comments, and MP4 uses cover
 * items. Each list is searched for a front cover, falling back to the first picture. The chosen
 * bytes are copied only within maxBytes; otherwise the result just flags the picture as too large.
 */
#include "library/EmbeddedPicture.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace svx {

namespace {

// A result with tooLarge set and no bytes means art exists but exceeds maxBytes. A default result
// means no art was found.
EmbeddedPicture take(const TagLib::ByteVector& data, std::size_t maxBytes) {
    EmbeddedPicture picture;
    if (data.size() > maxBytes)
        picture.tooLarge = true;
    else
        picture.bytes.assign(data.data(), data.size());
    return picture;
}

EmbeddedPicture fromId3v2(TagLib::ID3v2::Tag* tag, std::size_t maxBytes) {
    if (!tag) return {};
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (TagLib::ID3v2::Frame* frame : frames) {
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!apic) continue;
        if (apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            chosen = apic;
            break;
        }
        // Keeps the first picture frame seen, so it is used when no frame is a front cover. For
        // example, frames [back, front] pick front, and [back, other] pick back.
        if (!chosen) chosen = apic;
    }
    return chosen ? take(chosen->picture(), maxBytes) : EmbeddedPicture{};
}

EmbeddedPicture fromPictureList(const TagLib::List<TagLib::FLAC::Picture*>& pictures, std::size_t maxBytes) {
    TagLib::FLAC::Picture* chosen = nullptr;
    for (TagLib::FLAC::Picture* p : pictures) {
        if (p->type() == TagLib::FLAC::Picture::FrontCover) {
            chosen = p;
            break;
        }
        if (!chosen) chosen = p;
    }
    return chosen ? take(chosen->data(), maxBytes) : EmbeddedPicture{};
}

}  // namespace

EmbeddedPicture embeddedPicture(TagLib::File& file, std::size_t maxBytes) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file))
        return mpeg->hasID3v2Tag() ? fromId3v2(mpeg->ID3v2Tag(), maxBytes) : EmbeddedPicture{};
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
        return wav->hasID3v2Tag() ? fromId3v2(wav->ID3v2Tag(), maxBytes) : EmbeddedPicture{};
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file))
        return aiff->hasID3v2Tag() ? fromId3v2(aiff->tag(), maxBytes) : EmbeddedPicture{};
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        EmbeddedPicture p = fromPictureList(flac->pictureList(), maxBytes);
        // Xiph comment pictures are tried only when the FLAC blocks yielded nothing, not even an
        // oversized picture.
        if (p.bytes.empty() && !p.tooLarge && flac->hasXiphComment())
            p = fromPictureList(flac->xiphComment()->pictureList(), maxBytes);
        return p;
    }
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file))
        return vorbis->tag() ? fromPictureList(vorbis->tag()->pictureList(), maxBytes) : EmbeddedPicture{};
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(&file))
        return opus->tag() ? fromPictureList(opus->tag()->pictureList(), maxBytes) : EmbeddedPicture{};
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
        TagLib::MP4::Tag* tag = mp4->tag();
        if (!tag || !tag->contains("covr")) return {};
        TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        // Only the first cover item is taken, with no search for a front cover.
        return covers.isEmpty() ? EmbeddedPicture{} : take(covers.front().data(), maxBytes);
    }
    return {};
}

}  // namespace svx
