/*
 * Decides which host file names can be shared and builds the random tokens they are served under.
 * makeFileToken surrounds the index with two runs of letters from the shared 15-bit generator and
 * appends the extension that fileExtension accepts.
 */
#include "data/FileToken.h"

#include <algorithm>

#include "platform/Random15.h"

namespace svx {

namespace {

constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int LETTER_COUNT = 52;

void appendLetters(std::string& out) {
    // With draws up to 32767, the quotient is 0 to 3, giving 2 to 5 letters.
    int count = 2 + random15() / 8192;
    for (int i = 0; i < count; ++i) {
        // 52 * 32767 / 32767 would be 52, one past the alphabet.
        int pos = std::min(LETTER_COUNT * random15() / RANDOM15_MAX, LETTER_COUNT - 1);
        out += LETTERS[pos];
    }
}

}  // namespace

bool isShareable(std::string& fileName) {
    if (fileName.find("\\\\") != std::string::npos) return false;
    if (fileName.find("http://") != std::string::npos) return false;
    static constexpr std::string_view FILE_SCHEME = "file://";
    std::size_t scheme = fileName.find(FILE_SCHEME);
    if (scheme != std::string::npos) fileName.erase(0, scheme + FILE_SCHEME.size());
    // An empty name names no file: its token could never be fetched.
    return !fileName.empty();
}

std::string makeFileToken(const std::string& fileName, int index) {
    std::string token;
    appendLetters(token);
    token += std::to_string(index);
    appendLetters(token);
    token += fileExtension(fileName);
    return token;
}

std::string fileExtension(const std::string& fileName) {
    std::size_t nameStart = fileName.find_last_of("/\\");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = fileName.rfind('.');
    // A dot that starts the name, as in ".profile", or that lies in a directory part, as in
    // "dir.x/file", gives no extension.
    if (dot == std::string::npos || dot <= nameStart) return "";
    std::string extension = fileName.substr(dot);
    bool plain = std::all_of(extension.begin() + 1, extension.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    return plain ? extension : "";
}

}  // namespace svx
