#pragma once
// A deterministic music library with the texture of a real one, for the
// list benchmarks: repeated artists and albums, spaces, punctuation and
// Latin-1 letters, a few missing tags. Tracks come one at a time, so a
// million of them never need to be held at once.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

namespace svx::bench {

struct Track {
    std::string file, title, artist, album;
};

class LibraryGenerator {
public:
    Track next() {
        static const char* const firstWords[] = {"The",   "Los",    "Die",      "Black", "Silver", "Motörhead",
                                                 "Björk", "Sigur",  "Café",     "Nine",  "Daft",   "Orchestre",
                                                 "DJ",    "Mötley", "Ensemble", "Señor", "Little", "Blue"};
        static const char* const secondWords[] = {
            "Beatles",  "Lobos",      "Ärzte",  "Sabbath", "Apples", "Crüe",    "Rós",      "Tacuba", "Punk",
            "Symphony", "Inch Nails", "Shadow", "Quartet", "& Sons", "Coconut", "Feat. MC", "Dragons"};
        static const char* const titleWords[] = {
            "Love",  "Night", "Rain", "(Remix)", "Don't", "Stop",    "Été",  "Dancing",  "Queen", "Road", "Żółw",
            "Heart", "Fire",  "&",    "Blues",   "No. 5", "Part II", "Live", "Señorita", "Amour", "Go!"};
        static const char* const extensions[] = {".mp3", ".mp3", ".mp3", ".flac", ".ogg", ".m4a", ".wma"};
        auto pick = [&](const auto& words) { return std::string(words[random(std::size(words))]); };

        if (index_ % 12 == 0) {  // a new album every dozen tracks
            artist_ = pick(firstWords) + " " + pick(secondWords);
            album_ = pick(titleWords) + " " + pick(titleWords) + (random(4) == 0 ? " (Deluxe Edition)" : "");
        }
        Track t;
        for (std::uint32_t w = 0, n = 1 + random(5); w < n; ++w) t.title += (w ? " " : "") + pick(titleWords);
        t.artist = random(40) == 0 ? "" : artist_;
        t.album = random(30) == 0 ? "" : album_;
        char number[8];
        std::snprintf(number, sizeof number, "%02d", index_ % 12 + 1);
        t.file = "C:\\Music\\" + artist_ + "\\" + album_ + "\\" + number + " - " + t.title + pick(extensions);
        if (random(50) == 0) t.title.clear();  // untagged: listed under its file name
        ++index_;
        return t;
    }

private:
    std::uint32_t random(std::uint32_t n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

    std::uint32_t state_ = 12345;
    int index_ = 0;
    std::string artist_, album_;
};

}  // namespace svx::bench
