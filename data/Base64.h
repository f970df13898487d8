#pragma once
// Base64 with the standard alphabet and '=' padding, as used for Basic
// credentials, the passwords file, playlist names in the details and the
// shared-playlists index. Pure functions; any thread.
#include <string>
#include <string_view>

namespace svx {

// Encodes `bytes`. With `lineBreaks`, CR LF follows every 76 characters of
// output (each 57 input bytes), the last group included when the input
// length is a multiple of 57; peers expect that in the details body. Callers
// that write one value per line (headers, index and password files) pass
// false so a long value stays on its line.
std::string base64Encode(std::string_view bytes, bool lineBreaks = true);

// Decodes leniently: every character other than a letter, a digit, '+', '/'
// or '=' is ignored; a last group of fewer than four characters is completed
// with 'A'; '=' counts 63, and a '=' in third or fourth place suppresses the
// byte it would end. Never fails.
std::string base64Decode(std::string_view text);

}  // namespace svx
