/*
 * Exercises TcpStream and TcpListener over loopback: each fixture binds a listener to a port the
 * system picks, and connect() opens a client to it and accepts the server's end. Tests then move
 * data both ways, including a transfer larger than the socket buffers and an answer sent while
 * request bytes sit unread, and check the time-outs of accept and read, a close from another
 * thread, and the rules for binding ports. The fixture owns the listener and the client, while
 * each test holds the accepted server stream itself. Name and interface look-ups of loopback and
 * an invalid host end the file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/NetAddress.h"
#include "platform/TcpListener.h"
#include "platform/TcpStream.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TcpStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        listener_ = std::make_unique<TcpListener>();
        // Port 0 lets the system choose a free port; port() then reports the chosen one, so a
        // positive value shows the bind took effect.
        ASSERT_TRUE(listener_->bindAll(0));
        ASSERT_GT(listener_->port(), 0);
    }

    // A connected pair: client_ and the server's end of it.
    std::unique_ptr<TcpStream> connect() {
        // Replaces any earlier client_, and both the connect and the accept wait up to 2000 ms.
        // accept returns nullptr when no client arrives in time, which is why every test asserts
        // the result is not null before using it.
        client_ = std::make_unique<TcpStream>(loopbackAddress(), listener_->port());
        client_->setConnectTimeout(2000);
        client_->open();
        return listener_->accept(2000);
    }

    std::unique_ptr<TcpListener> listener_;
    std::unique_ptr<TcpStream> client_;
};

// Wall time of f on the steady clock, truncated to whole milliseconds, so a 49.9 ms wait counts as
// 49 ms.
template <class F>
std::chrono::milliseconds timed(F f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST_F(TcpStreamTest, ExchangesLinesBothWays) {
    auto server = connect();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(client_->isOpen());
    EXPECT_TRUE(server->isOpen());
    EXPECT_EQ(server->peerAddress(), loopbackAddress());
    EXPECT_NE(server->peerPort(), 0);

    client_->writeLine("GET /list HTTP/1.0");
    client_->flush();
    EXPECT_EQ(server->line(), "GET /list HTTP/1.0");

    server->writeLine("HTTP/1.0 200 OK");
    // finishSending ends the server's sending side, so after the one line the client's atEnd turns
    // true while the socket stays open.
    server->finishSending();
    EXPECT_EQ(client_->line(), "HTTP/1.0 200 OK");
    EXPECT_TRUE(client_->atEnd());
}

TEST_F(TcpStreamTest, LargeTransferPassesFullSocketBuffers) {
    auto server = connect();
    ASSERT_NE(server, nullptr);
    // 4 MiB is far more than the socket buffers hold, so the write blocks until the client reads.
    // It therefore runs on another thread, or the test would deadlock. The value mixes the index
    // with i / 4096, so each 4096-byte stretch differs and a lost or shifted chunk changes the
    // result.
    std::string block(4 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 4096);
    auto sender = std::async(std::launch::async, [&] {
        server->write(block);
        server->finishSending();
    });
    client_->setReadTimeout(5000);
    std::string got = client_->readAll();
    sender.get();
    // Compared with == instead of EXPECT_EQ so a failure prints only the byte count, not 4 MiB of
    // data.
    EXPECT_TRUE(got == block) << "received " << got.size() << " bytes";
}

TEST_F(TcpStreamTest, AnswerSurvivesUnreadRequestBytes) {
    // A server that answers before reading everything the client sent, then
    // closes: the unread bytes must not turn the close into a reset that
    // throws away the answer on its way to the client.
    auto server = connect();
    ASSERT_NE(server, nullptr);
    client_->writeLine("GET / HTTP/1.0");
    client_->write(std::string(10000, 'h'));
    client_->flush();
    EXPECT_EQ(server->line(), "GET / HTTP/1.0");
    ASSERT_TRUE(server->waitReadable(2000));
    // Gives the remaining 10000 bytes time to arrive after waitReadable saw the first of them, so
    // they are surely unread in the server's buffer when it closes.
    std::this_thread::sleep_for(20ms);  // the rest of the request has arrived, unread
    const std::string answer(200000, 'a');
    server->write(answer);
    server->flush();
    server->close();
    // Destroys the server end before the client reads, so the whole answer must already be on its
    // way when the client starts.
    server.reset();

    client_->setReadTimeout(2000);
    std::string got;
    try {
        got = client_->readAll();
    } catch (const StreamError& e) {
        // The byte count says how much of the 200000-byte answer arrived before the error.
        ADD_FAILURE() << e.what() << " after " << got.size() << " bytes";
    }
    EXPECT_EQ(got.size(), answer.size());
}

TEST_F(TcpStreamTest, RefusedConnectionSaysWhereAndWhy) {
    // Saved first, since port() can no longer be asked once the listener is destroyed.
    int port = listener_->port();
    listener_.reset();  // nothing listens there any more
    TcpStream s(loopbackAddress(), port);
    try {
        s.open();
        FAIL() << "connected";
    } catch (const StreamError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Couldn't connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    }
    EXPECT_FALSE(s.isOpen());
}

TEST_F(TcpStreamTest, AcceptWaitsAtMostItsTimeOut) {
    std::unique_ptr<TcpStream> none;
    // 50 ms with no client: the lower bound of 45 ms leaves room for timer rounding, and the upper
    // bound of 1000 ms catches a wait that ignores its time-out.
    auto waited = timed([&] { none = listener_->accept(50); });
    EXPECT_EQ(none, nullptr);
    EXPECT_GE(waited, 45ms);
    EXPECT_LT(waited, 1000ms);
}

TEST_F(TcpStreamTest, CloseFromAnotherThreadWakesABlockedRead) {
    auto server = connect();
    ASSERT_NE(server, nullptr);
    auto closer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        client_->close();
    });
    auto waited = timed([&] {
        try {
            // No read time-out is set, so only the close on the other thread can end this wait; it
            // must report "Connection closed" within a second.
            client_->get();  // the peer sends nothing and has no read time-out
            ADD_FAILURE() << "read returned";
        } catch (const StreamError& e) {
            EXPECT_STREQ(e.what(), "Connection closed");
        }
    });
    closer.get();
    EXPECT_LT(waited, 1000ms);
    EXPECT_FALSE(client_->isOpen());
    // After a close, further reads keep throwing instead of reporting a normal end, and a write is
    // only refused when flush sends it.
    EXPECT_THROW(client_->get(), StreamError);  // still closed, not the end of a complete stream
    client_->write("late");
    EXPECT_THROW(client_->flush(), StreamError);
    EXPECT_TRUE(server->atEnd());  // the peer sees the connection end
}

TEST_F(TcpStreamTest, CloseBeforeOpenIsFinal) {
    TcpStream s(loopbackAddress(), listener_->port());
    s.close();
    EXPECT_THROW(s.open(), StreamError);
    // A stream closed before open must refuse to open, and no connection may reach the listener in
    // the 50 ms allowed.
    EXPECT_EQ(listener_->accept(50), nullptr);
}

TEST_F(TcpStreamTest, IdlePeerTimesOutTheRead) {
    auto server = connect();
    ASSERT_NE(server, nullptr);
    server->setReadTimeout(100);
    auto waited = timed([&] {
        try {
            server->line();
            ADD_FAILURE() << "read returned";
        } catch (const StreamError& e) {
            EXPECT_STREQ(e.what(), "Timed out");
        }
    });
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 1000ms);
}

TEST_F(TcpStreamTest, WaitReadableSeesDataAndTheEnd) {
    auto server = connect();
    ASSERT_NE(server, nullptr);
    // With nothing sent, a 30 ms wait returns false. Then one byte makes it true, and after
    // finishSending it is true again because the end of the stream counts as readable.
    EXPECT_FALSE(server->waitReadable(30));
    client_->write("x");
    client_->flush();
    EXPECT_TRUE(server->waitReadable(2000));
    EXPECT_EQ(server->get(), 'x');
    client_->finishSending();
    EXPECT_TRUE(server->waitReadable(2000));
    EXPECT_TRUE(server->atEnd());
}

TEST_F(TcpStreamTest, PortInUseCannotBeBoundTwice) {
    TcpListener second;
    EXPECT_FALSE(second.bindAll(listener_->port()));
    EXPECT_EQ(second.port(), 0);
    // 70000 lies above the largest TCP port, 65535, so the bind fails instead of wrapping to
    // another port.
    EXPECT_FALSE(second.bindAll(70000));
}

TEST_F(TcpStreamTest, RestartedListenerRebindsItsPort) {
    // A served connection leaves the port in TIME_WAIT on the closing side.
    auto server = connect();
    ASSERT_NE(server, nullptr);
    server->close();
    server.reset();
    // The server end closed first, so its side of the finished connection holds the port. Binding
    // the same port again must still succeed.
    int port = listener_->port();
    listener_.reset();
    TcpListener again;
    EXPECT_TRUE(again.bindAll(port));
}

TEST(NetAddressLookUp, LoopbackIsKnown) {
    REQUIRE_ISOLATED();
    auto local = interfaceAddresses();
    EXPECT_NE(std::find(local.begin(), local.end(), loopbackAddress()), local.end());
    EXPECT_EQ(resolveHost("localhost"), loopbackAddress());
    EXPECT_FALSE(localHostName().empty());
    // Names under ".invalid" never resolve, so resolveHost gives IP_NONE and hostAddresses gives
    // an empty list.
    EXPECT_EQ(resolveHost("no-such-host.invalid"), IP_NONE);
    EXPECT_TRUE(hostAddresses("no-such-host.invalid").empty());
}

}  // namespace
}  // namespace svx
