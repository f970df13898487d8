// Fetching peers' lists: fetchNodeList against scripted peers on loopback,
// and the FetchWorker serving the view's requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakePeer.h"
#include "TestKit.h"
#include "ui/FetchWorker.h"
#include "client/HttpRequest.h"
#include "client/RemoteFetch.h"
#include "data/Compression.h"
#include "data/ListWriter.h"
#include "platform/TcpListener.h"
#include "data/PasswordStore.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::FakePeer;
using test::FakeReply;
using test::TempDir;
using test::TestNode;
using test::waitFor;

// ---- the pieces of a fetch (no sockets) ----

TEST(ListRequestLine, SendsVisibleIdsAsTheyAreAndEscapesTheRest) {
    // An empty id asks for the whole list; printable characters, % and & among them, pass
    // unchanged, while space, CR, LF, control bytes, bytes from 0x7F up and NUL become uppercase
    // %XX, so an id cannot add a header line. The "s" suffix keeps the NUL inside the std::string.
    const std::pair<std::string, std::string> cases[] = {
        {"", "GET /list HTTP/1.0"},
        {"7", "GET /playlist?id=7 HTTP/1.0"},
        {"AbCd", "GET /playlist?id=AbCd HTTP/1.0"},
        {"a%b&c", "GET /playlist?id=a%b&c HTTP/1.0"},
        {"a b", "GET /playlist?id=a%20b HTTP/1.0"},
        {"x\r\nX-Evil: 1", "GET /playlist?id=x%0D%0AX-Evil:%201 HTTP/1.0"},
        {"\x7f\xe9\x01"s, "GET /playlist?id=%7F%E9%01 HTTP/1.0"},
        {"a\0b"s, "GET /playlist?id=a%00b HTTP/1.0"},
    };
    for (const auto& [id, line] : cases) EXPECT_EQ(listRequestLine(id), line) << id;
}

TEST(FetchUrl, CarriesCredentialsOnlyForProtectedNodes) {
    NodeRecord node;
    node.address = resolveHost("10.0.0.5");
    node.port = 9006;
    EXPECT_EQ(fetchUrlPrefix(node, ""), "http://10.0.0.5:9006/fetch?fn=");
    // The credentials text already ends with '@' and is placed before the address unchanged.
    EXPECT_EQ(fetchUrlPrefix(node, "SV:pw@"), "http://SV:pw@10.0.0.5:9006/fetch?fn=");
    // This is the header value the list tests look for once the password s3cret has been typed;
    // the caller passes only the password.
    EXPECT_EQ(basicAuthorizationHeader("s3cret"), "Authorization: Basic U1Y6czNjcmV0");
    // A long password stays on one header line.
    EXPECT_EQ(basicAuthorizationHeader(std::string(100, 'p')).find('\n'), std::string::npos);
}

// ---- against peers on loopback ----

std::string listText(const std::vector<std::string>& titles) {
    // Each title becomes an entry at "tok<title>.mp3", so tests can predict every location from
    // its title.
    MemoryOutStream text;
    for (const auto& title : titles) writeListEntry(text, "tok" + title + ".mp3", title, "Artist", "Album");
    text.flush();
    return text.take();
}

// A zero return is required; the string callback is ignored.
std::string compressed(const std::string& text) {
    MemoryInStream in(text);
    MemoryOutStream out;
    EXPECT_EQ(compressStream(in, out, [](const std::string&) {}), 0);
    return out.take();
}

// A 200 reply whose body is the compressed list, with no Content-Length header.
std::string ok(const std::vector<std::string>& titles) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + compressed(listText(titles));
}
const std::string UNAUTHORISED = "HTTP/1.1 401 Authorization Required\r\n\r\n<html>no</html>";
const std::string NOT_FOUND = "HTTP/1.1 404 Not Found\r\n\r\n<html>no</html>";

// Titles in list order, so comparisons also check the order.
std::vector<std::string> titlesOf(const ItemList& items) {
    std::vector<std::string> titles;
    for (const auto& item : items) titles.push_back(item.title);
    return titles;
}

// A loopback record with a manual origin.
NodeRecord at(int port) {
    NodeRecord r;
    r.address = loopbackAddress();
    r.port = port;
    r.origin = ORIGIN_MANUAL;
    return r;
}

// A port where nothing listens: bound once, then released.
int closedPort() {
    // Port 0 gets a free port from the system; the listener closes when probe is destroyed on
    // return, so the port is left with nothing listening.
    TcpListener probe;
    EXPECT_TRUE(probe.bindAll(0));
    return probe.port();
}

class ListFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        // Short timeouts keep the retrying and refused cases quick; TearDown restores them and the
        // body limit, so a failed test does not carry its settings into later ones.
        HttpRequest::setDefaultTimeoutsForTesting(1000, 2000);
    }
    void TearDown() override {
        HttpRequest::restoreDefaultTimeouts();
        restoreListBodyLimit();
    }

    // Counts events that match the text exactly, not by prefix.
    std::size_t count(const std::string& event) {
        auto e = node.events();
        return std::count(e.begin(), e.end(), event);
    }

    TempDir dir;
    // Built after dir, on its path.
    TestNode node{dir.path()};
};

TEST_F(ListFetchTest, StatusesDecideRetriesPromptsAndCredentials) {
    struct Case {
        const char* name;
        // A case's replies are given one per attempt: attempt n gets replies[min(n, size-1)], so
        // {UNAUTHORISED, ok} answers 401 first and 200 from then on.
        std::vector<std::string> replies;  // per attempt; the last one repeats
        bool noPrompt;
        std::size_t attempts;
        std::size_t prompts;
        std::vector<std::string> titles;
    };
    // At most three attempts are made. A 404 is retried, a 401 prompts for a password before every
    // retry, and with no prompting a single 401 ends the fetch.
    const Case cases[] = {
        {"200", {ok({"one", "two"})}, false, 1, 0, {"one", "two"}},
        {"404 is tried three times", {NOT_FOUND}, false, 3, 0, {}},
        {"401 then the right password", {UNAUTHORISED, ok({"one"})}, false, 2, 1, {"one"}},
        {"401 every time: asked after each", {UNAUTHORISED}, false, 3, 3, {}},
        {"401 without prompting", {UNAUTHORISED}, true, 1, 0, {}},
    };
    node.passwordAnswer = "s3cret";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the peer's handler runs on the peer's own thread.
        std::atomic<std::size_t> served{0};
        FakePeer peer([&](const std::string&) {
            std::size_t n = served++;
            return FakeReply::answer(c.replies[std::min(n, c.replies.size() - 1)]);
        });
        NodeRecord server = at(peer.port());
        node.clearEvents();

        ItemList items = node.fetchNodeList(server, c.noPrompt, "").items();

        EXPECT_EQ(titlesOf(items), c.titles);
        auto requests = peer.requests();
        EXPECT_EQ(requests.size(), c.attempts);
        EXPECT_EQ(count("password " + server.describeNode()), c.prompts);
        EXPECT_EQ(count("removed " + server.describeNode()), 0u);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].line, "GET /list HTTP/1.0");
            // After the first 401 every attempt carries the password typed.
            bool authorised = c.prompts > 0 && i > 0;
            EXPECT_EQ(requests[i].head.find("\r\nAuthorization: Basic U1Y6czNjcmV0\r\n") != std::string::npos,
                      authorised)
                << "attempt " << i + 1;
        }
        // fetchNodeList marks the record it is given as needing a password.
        EXPECT_EQ(server.passwordRequired, c.prompts > 0);
        // Once a password has been used, the item locations carry it as credentials, so later
        // track fetches also authenticate.
        std::string prefix = c.prompts > 0 ? "http://SV:s3cret@" + server.describeNode() + "/fetch?fn="
                                           : "http://" + server.describeNode() + "/fetch?fn=";
        for (const auto& item : items) EXPECT_EQ(item.location, prefix + "tok" + item.title + ".mp3");
        if (c.prompts > 0) {
            EXPECT_EQ(node.passwords().passwordFor(server.describeNode()), "s3cret");
        }
    }
}

// A prompt that gives no answer (declined, or closed because the plug-in
// quits) stores nothing: the password that was kept stays, and the fetch
// ends rather than ask again.
TEST_F(ListFetchTest, ADeclinedPromptKeepsTheStoredPasswordAndEndsTheFetch) {
    std::atomic<std::size_t> served{0};
    FakePeer peer([&](const std::string&) {
        ++served;
        return FakeReply::answer(UNAUTHORISED);
    });
    NodeRecord server = at(peer.port());
    // A stored password exists before the fetch, so the test can show that a declined prompt
    // leaves it untouched.
    node.passwords().setPassword(server.describeNode(), "kept", false);
    node.passwordDeclined = true;

    EXPECT_TRUE(node.fetchNodeList(server, false, "").items().empty());
    // Declining ends the fetch after the first 401: no retry follows.
    EXPECT_EQ(served.load(), 1u);
    EXPECT_EQ(count("password " + server.describeNode()), 1u);
    EXPECT_EQ(node.passwords().passwordFor(server.describeNode()), "kept");
}

TEST_F(ListFetchTest, PlaylistRequestLineReachesThePeerEscaped) {
    FakePeer peer([](const std::string&) { return FakeReply::answer(ok({"p"})); });
    NodeRecord server = at(peer.port());
    EXPECT_EQ(titlesOf(node.fetchNodeList(server, false, "7").items()), std::vector<std::string>{"p"});
    // The id holds CR, LF and a space, all of which must reach the peer escaped.
    node.fetchNodeList(server, false, "ab\r\nX: y");
    EXPECT_EQ(peer.requestLines(), (std::vector<std::string>{"GET /playlist?id=7 HTTP/1.0",
                                                             "GET /playlist?id=ab%0D%0AX:%20y HTTP/1.0"}));
    // No request head contains the injected line as a real header.
    for (const auto& r : peer.requests()) EXPECT_EQ(r.head.find("\r\nX: y"), std::string::npos);
}

TEST_F(ListFetchTest, RefusedPeerIsRemovedOnceWithoutRetry) {
    NodeRecord server = at(closedPort());
    // The refused connection ends the fetch with nothing and no retry; the removal request arrives
    // asynchronously.
    EXPECT_TRUE(node.fetchNodeList(server, false, "").empty());
    std::string removed = "removed " + server.describeNode();
    ASSERT_TRUE(waitFor([&] { return count(removed) > 0; }));
    // Gives a second removal time to appear before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count(removed), 1u);
}

TEST_F(ListFetchTest, StopEndsAFetchWaitingOnASilentPeerAtOnce) {
    // With a 30 s read timeout, only abortConnections can end the fetch within the 3 s bound.
    HttpRequest::setDefaultTimeoutsForTesting(1000, 30000);
    FakePeer peer([](const std::string&) { return FakeReply::silent(); });
    NodeRecord server = at(peer.port());
    std::atomic<bool> done{false};
    std::thread fetch([&] {
        node.fetchNodeList(server, false, "");
        done = true;
    });
    // Lets the request reach the peer, so the abort cuts a read in progress rather than a connect.
    std::this_thread::sleep_for(300ms);
    auto aborted = std::chrono::steady_clock::now();
    node.abortConnections();
    bool ended = waitFor([&] { return done.load(); }, 5s);
    fetch.join();
    EXPECT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, 3s);
    // Not retried, and the peer is not blamed for our own stop.
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(count("removed " + server.describeNode()), 0u);
}

// Answers one list request with a zlib stream of stored blocks of list
// entries that goes on until the client hangs up (or 16 MiB, should it
// never hang up).
class EndlessListPeer {
public:
    // Serves one connection on its own thread; the destructor joins it, and serve returns after
    // the accept times out (5 s), the client hangs up, or 16 MiB have been sent.
    EndlessListPeer() {
        EXPECT_TRUE(listener_.bindAll(0));
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessListPeer() { thread_.join(); }
    int port() const { return listener_.port(); }
    std::size_t sent() const { return sent_.load(); }

private:
    void serve() {
        try {
            auto connection = listener_.accept(5000);
            if (!connection) return;
            connection->setReadTimeout(2000);
            std::string head;
            // Reads the head one byte at a time up to the blank line, giving up after 64 KiB or
            // when get() returns a negative value.
            while (!head.ends_with("\r\n\r\n") && head.size() < 65536) {
                int c = connection->get();
                if (c < 0) return;
                head += static_cast<char>(c);
            }
            // Status line and blank line, with no Content-Length, then the two zlib header bytes.
            connection->write("HTTP/1.1 200 OK\r\n\r\n\x78\x01"s);
            std::string data = listText(std::vector<std::string>(500, "endless"));
            // The header of a deflate stored block that is not final: a zero byte, then LEN in
            // little-endian order and its one's complement, then LEN bytes sent as they are.
            std::string block = "\x00"s;
            auto len = static_cast<std::uint16_t>(data.size());
            block += static_cast<char>(len & 0xff);
            block += static_cast<char>(len >> 8);
            block += static_cast<char>(~len & 0xff);
            block += static_cast<char>((~len >> 8) & 0xff);
            block += data;
            // The same non-final block is sent again and again, so the stream never ends; a write
            // after the client closes throws, which ends serve.
            while (sent_ < 16u * 1024 * 1024) {
                connection->write(block);
                connection->flush();
                sent_ += block.size();
            }
        } catch (const std::exception&) {
            // The client hung up: the point of the exercise.
        }
    }

    TcpListener listener_;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

TEST_F(ListFetchTest, BodyWithoutEndIsCutAndReadUpToTheCut) {
    // Stored blocks make the body bytes almost equal to the list bytes, so the limit caps the
    // entries: were one entry 64 bytes, the item count must be above 512 and at most 1024.
    const std::size_t limit = 64 * 1024;
    setListBodyLimitForTesting(limit);
    EndlessListPeer peer;
    NodeRecord server = at(peer.port());
    ItemList items = node.fetchNodeList(server, false, "").items();
    const std::size_t entryBytes = listText({"endless"}).size();
    EXPECT_GT(items.size(), limit / entryBytes / 2);
    EXPECT_LE(items.size(), limit / entryBytes);
    for (const auto& item : items) EXPECT_EQ(item.title, "endless");
}

// ---- the worker ----

class RecordingWorker : public FetchWorker {
public:
    using FetchWorker::FetchWorker;
    // Stopping here, before the derived members are destroyed, keeps the worker thread from
    // calling overrides that use mutex_ and the vectors after they are gone.
    ~RecordingWorker() override { stop(); }

    std::atomic<bool> holdFirst{false};
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

    std::vector<std::string> titles() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return titles_;
    }

protected:
    bool fetchStarted() override {
        // Only the first fetch is held, and only when holdFirst is set; it waits until release,
        // letting a test queue further requests meanwhile. Returning true lets the fetch go on.
        if (++started == 1 && holdFirst) waitFor([this] { return release.load(); });
        return true;
    }
    void itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index) override {
        // Throwing from the item callback lets a test drive fetchFailed without running out of
        // memory.
        if (failWithBadAlloc) throw std::bad_alloc();
        std::lock_guard<std::mutex> lock(mutex_);
        titles_.push_back(std::string((*list)[index].title));
    }
    void listEnded(const NodeRecord&, const ListFetchOutcome& outcome) override {
        std::lock_guard<std::mutex> lock(mutex_);
        outcomes_.push_back(outcome);
    }
    // The failure is sorted by rethrowing: bad_alloc is told apart from anything else.
    void fetchFailed(std::exception_ptr error) noexcept override {
        std::string what;
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            what = "bad_alloc";
        } catch (...) {
            what = "other";
        }
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back(what);
    }
    // Tests wait on this count to know that a request has been fully handled.
    void fetchFinished() override { ++finished; }

public:
    std::atomic<bool> failWithBadAlloc{false};
    std::vector<ListFetchOutcome> outcomes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcomes_;
    }
    std::vector<std::string> failures() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }

private:
    // mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> titles_;           // guarded by mutex_
    std::vector<ListFetchOutcome> outcomes_;    // guarded by mutex_
    std::vector<std::string> failures_;         // guarded by mutex_
};

class FetchWorkerTest : public ListFetchTest {
protected:
    void addKnown(const NodeRecord& r) {
        // The add is handled on the queue's thread; the "added" event shows that the node is known
        // before the worker runs.
        node.nodeQueue().post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_ADD, r));
        ASSERT_TRUE(waitFor([&] { return count("added " + r.describeNode()) == 1; }));
    }

    // The base fixture's node is built before this member and destroyed after it, so the worker
    // never outlives the node.
    RecordingWorker worker{node};
};

TEST_F(FetchWorkerTest, OnlyTheNewestOfTheWaitingRequestsIsServed) {
    FakePeer peer([](const std::string& line) {
        // The reply's title is "list" plus the one character after '=', so the titles show which
        // request was answered.
        std::string id = line.substr(line.find('=') + 1, 1);
        return FakeReply::answer(ok({"list" + id}));
    });
    NodeRecord server = at(peer.port());
    worker.holdFirst = true;
    worker.start();
    worker.fetchPlaylist(server, "1");
    ASSERT_TRUE(waitFor([&] { return worker.started == 1; }));
    // These three wait behind the held first fetch; only the newest, "4", is served, and "2" and
    // the fetch of the whole list are dropped.
    worker.fetchPlaylist(server, "2");
    worker.fetchAll(server);
    worker.fetchPlaylist(server, "4");
    worker.release = true;
    // Two fetches finish: the held one and the newest one.
    ASSERT_TRUE(waitFor([&] { return worker.finished == 2; }));
    EXPECT_EQ(peer.requestLines(),
              (std::vector<std::string>{"GET /playlist?id=1 HTTP/1.0", "GET /playlist?id=4 HTTP/1.0"}));
    // The first fetch was already stale when its list came: nothing of it is shown.
    EXPECT_EQ(worker.titles(), std::vector<std::string>{"list4"});
    EXPECT_EQ(worker.started, 2);
}

TEST_F(FetchWorkerTest, CombinedViewAsksForPasswordsUnlessTold) {
    FakePeer locked([](const std::string&) { return FakeReply::answer(UNAUTHORISED); });
    FakePeer open([](const std::string&) { return FakeReply::answer(ok({"a", "b"})); });
    addKnown(at(locked.port()));
    addKnown(at(open.port()));
    node.passwordAnswer = "wrong";
    worker.start();
    struct Case {
        bool ignoreUnAuthorised;
        std::size_t lockedRequests;
        std::size_t prompts;
    };
    int round = 0;
    // Told to ignore them, the view asks the locked server once and never prompts; otherwise the
    // wrong password gives three attempts and three prompts, as a fetch that gets 401 every time
    // does.
    for (const Case& c : {Case{true, 1, 0}, Case{false, 3, 3}}) {
        SCOPED_TRACE(c.ignoreUnAuthorised);
        NodeSettings s;
        // Leaves the node's own list out, so every title comes from the open server: two a round.
        s.selfInSuperList = false;
        s.ignoreUnAuthorisedServers = c.ignoreUnAuthorised;
        node.useSettings(s);
        locked.clearRequests();
        node.clearEvents();
        worker.fetchSuperList();
        ASSERT_TRUE(waitFor([&] { return worker.finished == round + 1; }));
        ++round;
        EXPECT_EQ(locked.requests().size(), c.lockedRequests);
        EXPECT_EQ(count("password " + at(locked.port()).describeNode()), c.prompts);
        // The locked server gave nothing; the next one was fetched all the same.
        EXPECT_EQ(worker.titles().size(), 2u * round);
    }
}

TEST_F(FetchWorkerTest, CombinedViewStartsWithTheOwnListWhenAsked) {
    node.library = {MediaItem{"/music/mine.mp3", "mine", "Me", "Home"}};
    node.start();
    FakePeer open([](const std::string&) { return FakeReply::answer(ok({"theirs"})); });
    addKnown(at(open.port()));
    NodeSettings s;
    // The own list comes first in the combined view, ahead of every remote list.
    s.selfInSuperList = true;
    node.useSettings(s);
    worker.start();
    worker.fetchSuperList();
    ASSERT_TRUE(waitFor([&] { return worker.finished == 1; }));
    EXPECT_EQ(worker.titles(), (std::vector<std::string>{"mine", "theirs"}));
}

TEST_F(FetchWorkerTest, RefusedServerDeliversNothingAndIsRemovedOnce) {
    NodeRecord server = at(closedPort());
    addKnown(server);
    worker.start();
    worker.fetchAll(server);
    ASSERT_TRUE(waitFor([&] { return worker.finished == 1; }));
    std::string removed = "removed " + server.describeNode();
    ASSERT_TRUE(waitFor([&] { return count(removed) > 0; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count(removed), 1u);
    EXPECT_TRUE(worker.titles().empty());
    // The refused server is removed from the known nodes as well as reported once.
    EXPECT_TRUE(node.knownNodes().empty());
}

TEST_F(FetchWorkerTest, EveryFetchEndsSayingWhatBecameOfIt) {
    using Kind = ListFetchOutcome::Kind;
    struct Case {
        const char* what;
        std::function<FakeReply(const std::string&)> peer;  // null: nothing listens
        std::size_t bodyLimit;
        bool badAlloc;
        Kind kind;
        int status;
        std::size_t kept;
        bool bodyCut, damaged;
        std::string failure;
    };
    std::vector<std::string> many;
    // 5000 entries make the compressed list larger than the 4096-byte limit of the fifth case.
    for (int i = 0; i < 5000; ++i) many.push_back("t" + std::to_string(i));
    const std::string big = ok(many);
    Case cases[] = {
        {"a whole list", [](const std::string&) { return FakeReply::answer(ok({"a", "b"})); }, 0, false, Kind::WHOLE,
         200, 2, false, false, ""},
        {"a missing list", [](const std::string&) { return FakeReply::answer(NOT_FOUND); }, 0, false,
         Kind::HTTP_ERROR, 404, 0, false, false, ""},
        {"nobody listens", nullptr, 0, false, Kind::UNREACHABLE, -1, 0, false, false, ""},
        {"garbage for a list",
         [](const std::string&) { return FakeReply::answer("HTTP/1.1 200 OK\r\n\r\nthis is no zlib stream"); }, 0,
         false, Kind::CUT, 200, 0, false, true, ""},
        {"a list larger than the body limit", [&](const std::string&) { return FakeReply::answer(big); }, 4096,
         false, Kind::CUT, 200, 0, true, false, ""},
        {"no memory for the list", [](const std::string&) { return FakeReply::answer(ok({"a"})); }, 0, true,
         Kind::WHOLE, 200, 1, false, false, "bad_alloc"},
    };
    worker.start();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakePeer> peer;
        // A case with no peer function gets a port with nothing listening.
        if (c.peer) peer = std::make_unique<FakePeer>(c.peer);
        const NodeRecord server = at(peer ? peer->port() : closedPort());
        // The limit is set only for the case that names one and is restored after each round.
        if (c.bodyLimit) setListBodyLimitForTesting(c.bodyLimit);
        // Set for the last case only: the item callback throws, so only the recorded failure is
        // checked.
        worker.failWithBadAlloc = c.badAlloc;
        worker.fetchAll(server);
        ASSERT_TRUE(waitFor([&] { return worker.finished == round + 1; }));
        ++round;
        restoreListBodyLimit();
        if (c.badAlloc) {
            EXPECT_EQ(worker.failures(), std::vector<std::string>{c.failure});
            continue;
        }
        ASSERT_EQ(worker.outcomes().size(), static_cast<std::size_t>(round - (round > 6 ? 1 : 0)));
        const ListFetchOutcome o = worker.outcomes().back();
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.status, c.status);
        // A cut body keeps some of the 5000 entries but not all of them, and every entry seen is
        // kept.
        if (c.kind == Kind::CUT && c.bodyCut) {
            EXPECT_GT(o.kept, 0u);
            EXPECT_LT(o.kept, 5000u);
            EXPECT_EQ(o.kept, o.seen);
        } else {
            EXPECT_EQ(o.kept, c.kept);
        }
        EXPECT_EQ(o.bodyCut, c.bodyCut);
        EXPECT_EQ(o.damaged, c.damaged);
        EXPECT_TRUE(worker.failures().empty());
    }
}

}  // namespace
}  // namespace svx
