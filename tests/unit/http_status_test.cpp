#include <gtest/gtest.h>

#include <string>

#include "client/HttpRequest.h"

namespace svx {
namespace {

TEST(ParseStatusCode, SecondWordAsCAtoi) {
    const std::pair<std::string, int> cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 401 Authorization Required", 401},
        {"HTTP/1.1 404 Not Found", 404},
        {"HTTP/1.1  ::  206 Partial", 206},  // the gap is any run of ':' and space
        {"HTTP/1.1:500", 500},
        {"HTTP/1.1 20x", 20},  // leading digits only
        {"HTTP/1.1 OK", 0},
        {"HTTP/1.1", 0},
        {"", 0},
        {"HTTP/1.1 99999999999", 2147483647},  // saturates instead of wrapping
    };
    for (const auto& [line, code] : cases) EXPECT_EQ(parseStatusCode(line), code) << line;
}

TEST(HttpRequest, StartsWithTheThreeDefaultHeadersAndNoStatus) {
    HttpRequest request(loopbackAddress(), 9005);
    request.addHeader("Authorization: Basic U1Y6eA==");
    const std::vector<std::string> expected = {"Connection: Keep-Alive", "User-Agent: SelvixShare (Mozilla)",
                                               "Accept: */*", "Authorization: Basic U1Y6eA=="};
    EXPECT_EQ(request.headers(), expected);
    EXPECT_EQ(request.statusCode(), -1);
    EXPECT_FALSE(request.succeeded());
    // Never opened: nothing is sent and nothing read.
    EXPECT_EQ(request.exchange(), "");
    EXPECT_EQ(request.statusCode(), -1);
}

}  // namespace
}  // namespace svx
