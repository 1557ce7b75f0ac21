// Games that a third connection attacks while their players keep playing,
// all on 127.0.0.1: every message type, a flood, half a message and one too
// long, first from a connection that never joins, then from one that joins;
// the same against a mesh client's own port; and the hand-over messages,
// taken only from the server that leaves, in the order the hand-over says.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hostile_stream.h"
#include "net/tcp_game.h"
#include "net_test_util.h"

namespace {

// What each game (by its thread) saw last from each sender, and how much of
// the attackers' data reached it.
std::mutex seen_lock;
std::map<std::thread::id, std::map<int, long>> latest;
std::map<std::thread::id, int> evil;

bool Watch(RecvData *r) {
    std::string text(r->data, strnlen(r->data, (size_t)r->len));
    std::lock_guard<std::mutex> lock(seen_lock);
    auto id = std::this_thread::get_id();
    if (text.compare(0, 4, "EVIL") == 0) evil[id]++;
    else if (text.compare(0, 5, "tick ") == 0) latest[id][r->sender] = atol(text.c_str() + 5);
    return true;
}

// Thread ids come again in later games.
void Forget() {
    std::lock_guard<std::mutex> lock(seen_lock);
    latest.clear();
    evil.clear();
}

long Latest(TCP &t, int sender) {
    std::lock_guard<std::mutex> lock(seen_lock);
    auto &m = latest[t.thread.get_id()];
    return m.count(sender) ? m[sender] : -1;
}

int Evil(TCP &t) {
    std::lock_guard<std::mutex> lock(seen_lock);
    return evil[t.thread.get_id()];
}

std::string Name(TCP &t, int n) {
    char text[TCP_NAME_SIZE];
    t.CopyPeerName(n, text, sizeof(text));
    return text;
}

std::string IPText(TCP &t, int n) {
    char text[TCP_NAME_SIZE];
    t.CopyIPString(n, text, sizeof(text));
    return text;
}

// Players that send their tick to everybody every two milliseconds.
struct Playing {
    std::vector<TCP *> players;
    std::atomic<bool> stop{false};
    std::atomic<long> tick{0};
    std::thread thread;
    explicit Playing(std::vector<TCP *> p) : players(std::move(p)) {
        thread = std::thread([this] {
            while (!stop) {
                std::string text = "tick " + std::to_string(++tick);
                for (TCP *t : players) t->SendToAll(text.c_str(), "TESTHEAD", (int)text.size() + 1);
                usleep(2000);
            }
        });
    }
    ~Playing() {
        stop = true;
        thread.join();
    }
    // Every player sees a tick of every other one sent from now on.
    bool SeeEachOther(const std::vector<std::pair<TCP *, int>> &viewers) {
        long now = tick;
        return WaitFor([&] {
            for (auto &v : viewers)
                if (Latest(*v.first, v.second) <= now) return false;
            return true;
        }, 10.0);
    }
};

TCP *Player(int port, int mesh, const char *host, const char *name) {
    if (!host) Forget();
    TCP *t = new TCP();
    t->port = port;
    t->onMessage = Watch;
    t->SetProtocol(mesh);
    // Mesh players listen, each on its own loopback address: the server on
    // 127.0.0.1, each client on the next of 127.0.0.20 .. 127.0.0.119.
    static int nextClient = 0;
    if (mesh) t->bindAddress = LoopbackAddress(host ? 20 + nextClient++ % 100 : 1);
    if (!t->Init(host) || !WaitFor([&] { return t->SetName(name); })) {
        delete t;
        return nullptr;
    }
    return t;
}

// A server S and a client C1 in a star game, playing.
struct TwoPlayers {
    int port = FreePort();
    std::unique_ptr<TCP> s, c;
    std::unique_ptr<Playing> play;
    bool Start() {
        s.reset(Player(port, 0, nullptr, "S"));
        if (s) c.reset(Player(port, 0, "127.0.0.1", "C1"));
        if (!c || !WaitFor([&] { return c->allConnected && Name(*c, 0) == "S" && Name(*s, 1) == "C1"; })) return false;
        play.reset(new Playing({s.get(), c.get()}));
        return SeeEachOther();
    }
    bool SeeEachOther() { return play->SeeEachOther({{s.get(), 1}, {c.get(), 0}}); }
};

// The attack of a connection that stays outside the game: every type, the
// leave, a flood, then half a message before it goes.
std::vector<uint8_t> StrangerStream() {
    std::vector<uint8_t> out = hostile::EveryType();
    std::vector<uint8_t> tail = hostile::Leave(), flood = hostile::Flood(300), half = hostile::HalfMessage();
    for (auto *part : {&tail, &flood, &half}) out.insert(out.end(), part->begin(), part->end());
    return out;
}

}  // namespace

// The server's game, with a server S and a client C1 playing.
TEST(NetHostileThreads, StrangerOnTheServerChangesNothing) {
    TwoPlayers g;
    ASSERT_TRUE(g.Start());
    TCP *s = g.s.get(), *c = g.c.get();
    const int port = g.port;

    // The 20-byte message alone first, then the rest, from 127.0.0.9.
    RawPeer stranger;
    ASSERT_TRUE(stranger.Connect(port, "127.0.0.9"));
    ASSERT_TRUE(WaitFor([&] { return s->connectionCount == 2; }));
    std::vector<uint8_t> stream = StrangerStream();
    ASSERT_TRUE(stranger.Write(std::vector<uint8_t>(stream.begin(), stream.begin() + 20)));
    ASSERT_TRUE(WaitFor([&] { return s->droppedMessages >= 1; }));
    ASSERT_TRUE(stranger.Write(std::vector<uint8_t>(stream.begin() + 20, stream.end())));
    ASSERT_TRUE(WaitFor([&] { return s->droppedMessages >= 300 * 30; }, 20.0)) << s->droppedMessages;

    EXPECT_TRUE(g.SeeEachOther());
    EXPECT_EQ(s->isServer.load(), 1);
    EXPECT_EQ(s->peerCount.load(), 2);
    EXPECT_EQ(s->LinkPeer(0), 1);
    EXPECT_TRUE(s->allConnected) << "a connection that has not joined leaves the game complete";
    EXPECT_EQ(c->isServer.load(), 0);
    EXPECT_EQ(c->GetConnectionNumber(), 1);
    EXPECT_EQ(c->peerCount.load(), 2);
    EXPECT_TRUE(c->allConnected);
    EXPECT_EQ(Name(*s, 1), "C1");
    EXPECT_EQ(Name(*c, 0), "S");
    EXPECT_EQ(IPText(*c, 1), "127.0.0.1");
    EXPECT_EQ(Evil(*s) + Evil(*c), 0) << "no data of a stranger reaches a player";
    // It hears nothing of the game either, only keep-alives.
    Frame f;
    EXPECT_FALSE(stranger.ReadFrame(&f, 0.2));

    // It goes, mid-message: no departure, the game as it was.
    stranger.Close();
    EXPECT_TRUE(WaitFor([&] { return s->connectionCount == 1; }));
    EXPECT_EQ(s->TakeEvent(), -1);
    EXPECT_EQ(c->TakeEvent(), -1);
    EXPECT_EQ(s->peerCount.load(), 2);
    EXPECT_TRUE(g.SeeEachOther());
}

// A third player joins, then sends what a player may not (names, readiness
// and hand-overs of others, counts and tables) and a flood, and leaves with
// a message too long to read: its departure is the only change.
TEST(NetHostileThreads, HostilePlayerChangesOnlyItsOwnPlace) {
    TwoPlayers g;
    ASSERT_TRUE(g.Start());
    TCP *s = g.s.get(), *c = g.c.get();

    RawPeer member;
    ASSERT_TRUE(member.Connect(g.port, "127.0.0.9"));
    ASSERT_EQ(member.Join("127.0.0.9"), 2);
    ASSERT_TRUE(WaitFor([&] { return c->peerCount == 3; }));
    std::vector<uint8_t> stream = hostile::EveryType(), flood = hostile::Flood(100);
    stream.insert(stream.end(), flood.begin(), flood.end());
    ASSERT_TRUE(member.Write(stream));
    // Of each round of 30 messages a player may send 6.
    ASSERT_TRUE(WaitFor([&] { return s->droppedMessages >= 101 * 24; }, 20.0)) << s->droppedMessages;

    EXPECT_EQ(s->isServer.load(), 1);
    EXPECT_EQ(c->isServer.load(), 0);
    EXPECT_EQ(s->peerCount.load(), 3);
    EXPECT_EQ(c->peerCount.load(), 3);
    EXPECT_EQ(s->LinkPeer(0), 1);
    EXPECT_EQ(s->LinkPeer(1), 2);
    EXPECT_EQ(c->GetConnectionNumber(), 1);
    EXPECT_EQ(Name(*s, 0), "S");
    EXPECT_EQ(Name(*s, 1), "C1");
    EXPECT_EQ(Name(*c, 0), "S");
    EXPECT_EQ(Name(*c, 1), "C1");
    EXPECT_EQ(IPText(*s, 1), "127.0.0.1");
    EXPECT_EQ(IPText(*s, 2), "127.0.0.9");
    EXPECT_TRUE(WaitFor([&] { return IPText(*c, 2) == "127.0.0.9"; }));
    EXPECT_EQ(IPText(*c, 1), "127.0.0.1");
    EXPECT_FALSE(c->allConnected) << "the game waits for the third player's name";
    EXPECT_EQ(s->TakeEvent(), -1);
    EXPECT_EQ(c->TakeEvent(), -1);
    EXPECT_TRUE(g.SeeEachOther());

    // Too long to read: the link stays open and delivers nothing more, not
    // even a good message after it; peer 2 is still in the game.
    const size_t before = s->RecvListLength();
    std::vector<uint8_t> late = hostile::Oversized(), leave = IntsFrame(MSG_LEAVE, {2});
    late.insert(late.end(), leave.begin(), leave.end());
    ASSERT_TRUE(member.Write(late));
    EXPECT_FALSE(member.Closed(0.5));
    EXPECT_EQ(s->peerCount.load(), 3);
    EXPECT_EQ(c->peerCount.load(), 3);
    EXPECT_EQ(s->TakeEvent(), -1);
    EXPECT_EQ(c->TakeEvent(), -1);
    EXPECT_EQ(s->RecvListLength(), (int)before);
    EXPECT_EQ(Name(*c, 1), "C1");
    EXPECT_TRUE(g.SeeEachOther());
}

// A mesh client listens for the other clients: a stranger on its port
// changes nothing of its game, nor of the direct links between players.
TEST(NetHostileThreads, StrangerOnAMeshClientChangesNothing) {
    int port = FreePort();
    std::unique_ptr<TCP> s(Player(port, 1, nullptr, "S"));
    ASSERT_TRUE(s);
    std::unique_ptr<TCP> c1(Player(port, 1, "127.0.0.1", "C1"));
    ASSERT_TRUE(c1);
    ASSERT_TRUE(WaitFor([&] { return c1->allConnected != 0; }));
    std::unique_ptr<TCP> c2(Player(port, 1, "127.0.0.1", "C2"));
    ASSERT_TRUE(c2);
    ASSERT_TRUE(WaitFor([&] { return c1->connectionCount == 2 && c2->connectionCount == 2 && c2->allConnected; }));
    Playing play({s.get(), c1.get(), c2.get()});
    const std::vector<std::pair<TCP *, int>> views = {{c1.get(), 2}, {c2.get(), 1}, {c1.get(), 0}, {s.get(), 1}};
    ASSERT_TRUE(play.SeeEachOther(views));

    RawPeer stranger;
    char c1Address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &c1->bindAddress, c1Address, sizeof(c1Address));
    ASSERT_TRUE(stranger.Connect(port, "127.0.0.9", c1Address));
    ASSERT_TRUE(WaitFor([&] { return c1->connectionCount == 3; }));
    ASSERT_TRUE(stranger.Write(StrangerStream()));
    ASSERT_TRUE(WaitFor([&] { return c1->droppedMessages >= 300 * 30; }, 20.0)) << c1->droppedMessages;
    stranger.Close();
    EXPECT_TRUE(WaitFor([&] { return c1->connectionCount == 2; }));

    EXPECT_TRUE(play.SeeEachOther(views));
    EXPECT_EQ(c1->isServer.load(), 0);
    EXPECT_EQ(c1->GetConnectionNumber(), 1);
    EXPECT_EQ(c1->peerCount.load(), 3);
    EXPECT_EQ(c1->LinkPeer(0), 0);
    EXPECT_EQ(c1->LinkPeer(1), 2);
    EXPECT_EQ(Name(*c1, 0), "S");
    EXPECT_EQ(Name(*c1, 2), "C2");
    EXPECT_EQ(c1->TakeEvent(), -1);
    EXPECT_EQ(Evil(*c1), 0);
}

namespace {

// A client of a raw server that gave it number `number` in a game of four.
struct RawServer {
    int port = FreePort();
    RawPeer server;
    TCP client;
    bool Start(int number) {
        client.port = port;
        client.reconnectSeconds = 2;
        if (server.AcceptOn(port, 0.0)) return false;  // listening, nobody yet
        if (!client.Init("127.0.0.1") || !server.AcceptOn(port)) return false;
        Frame f;
        if (!server.ReadType(MSG_HELLO, &f)) return false;
        server.Write(IntsFrame(MSG_YOUR_NUMBER, {number, 0}));
        server.Write(IntsFrame(MSG_PEER_COUNT, {4}));
        return WaitFor([&] { return client.identified && client.peerCount == 4; });
    }
    // The next connection to the listening port.
    bool AcceptAgain(RawPeer *to, double seconds) {
        pollfd w{server.listenSock, POLLIN, 0};
        if (poll(&w, 1, (int)(seconds * 1000)) <= 0) return false;
        to->sock = accept(server.listenSock, nullptr, nullptr);
        return to->sock >= 0;
    }
};

}  // namespace

// The server hands its role to peer 1 and gives the others the new server's
// address, which may be a host name: peer 1 takes no address and the others
// no role; a text that does not resolve leaves the client without a server.
TEST(NetHostileThreads, HandOverOnlyAsTheServerSaysIt) {
    struct Case {
        int number, type;
        const char *text;
        int event;        // -1: none
        bool relinks;     // a re-identify reaches the listening port
    } cases[] = {
        {2, MSG_NEW_SERVER, "127.0.0.1", -1, false},
        {1, MSG_NEW_SERVER_ADDRESS, "127.0.0.1", -1, false},
        {1, MSG_NEW_SERVER, "127.0.0.1", TCP_EVENT_BECAME_SERVER, false},
        {2, MSG_NEW_SERVER_ADDRESS, "127.0.0.1", TCP_EVENT_SERVER_CHANGED, true},
        {2, MSG_NEW_SERVER_ADDRESS, "localhost", TCP_EVENT_SERVER_CHANGED, true},
        {3, MSG_NEW_SERVER_ADDRESS, "255.255.255.255", TCP_EVENT_SERVER_CHANGED, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.number) + " " + std::to_string(k.type) + " " + k.text);
        RawServer r;
        ASSERT_TRUE(r.Start(k.number));
        if (!k.relinks) {
            close(r.server.listenSock);
            r.server.listenSock = -1;
        }
        ASSERT_TRUE(r.server.Write(FrameBytes(k.type, k.text, (int)strlen(k.text) + 1)));
        RawPeer relinked;
        bool linked = r.AcceptAgain(&relinked, k.relinks ? 5.0 : 0.3);
        EXPECT_EQ(linked, k.relinks);
        if (linked) {
            Frame f;
            ASSERT_TRUE(relinked.ReadType(MSG_REIDENTIFY, &f));
            int32_t numbers[2];
            memcpy(numbers, f.data.data(), 8);
            EXPECT_EQ(numbers[0], -1);
            EXPECT_EQ(numbers[1], k.number - 1);
            char host[TCP_HOST_SIZE];
            snprintf(host, sizeof(host), "%s", r.client.GetServerAddress());
            EXPECT_STREQ(host, k.text);
        }
        if (k.event == -1) {
            EXPECT_TRUE(WaitFor([&] { return r.client.droppedMessages.load() >= 1; }, 5.0));
            EXPECT_EQ(r.client.droppedMessages.load(), 1);
            EXPECT_EQ(r.client.connectionCount.load(), 1);
            EXPECT_EQ(r.client.isServer.load(), 0);
        } else {
            EXPECT_TRUE(WaitFor([&] { return r.client.eventCount > 0; }, 5.0));
        }
        EXPECT_EQ(r.client.TakeEvent(), k.event);
        EXPECT_EQ(r.client.isServer.load(), k.event == TCP_EVENT_BECAME_SERVER ? 1 : 0);
        EXPECT_TRUE(r.client.running);
        r.client.Free();
    }
}

namespace {

// Connects from `from` as soon as the port listens (at most five seconds).
bool ConnectSoon(RawPeer &p, int port, const char *from) {
    return WaitFor([&] {
        p.Close();
        return p.Connect(port, from);
    });
}

int32_t Int(const Frame &f, int i) {
    int32_t v;
    memcpy(&v, f.data.data() + 4 * i, 4);
    return v;
}

}  // namespace

// After a hand-over the clients link again in any order; a stranger cannot
// take a number that is not free, and the next hand-over goes to peer 1
// wherever its link stands, with peer 1's own address.
TEST(NetHostileThreads, NewServerTakesFreeNumbersAndHandsOverToPeerOne) {
    RawServer r;
    ASSERT_TRUE(r.Start(1));
    close(r.server.listenSock);  // the old server's port is free for the new one
    r.server.listenSock = -1;
    TCP &t = r.client;
    ASSERT_TRUE(r.server.Write(FrameBytes(MSG_NEW_SERVER, "127.0.0.1", 10)));
    // Peer 1 takes over a game of four: two clients are to link again.
    RawPeer second, first, stranger;
    ASSERT_TRUE(ConnectSoon(second, r.port, "127.0.0.2"));
    ASSERT_TRUE(second.Write(IntsFrame(MSG_REIDENTIFY, {-1, 2})));
    Frame f;
    ASSERT_TRUE(second.ReadType(MSG_YOUR_NUMBER, &f));
    EXPECT_EQ(Int(f, 0), 2);
    EXPECT_EQ(Int(f, 1), 0);
    ASSERT_TRUE(stranger.Connect(r.port, "127.0.0.4"));
    for (auto numbers : {std::make_pair(-1, 2), std::make_pair(-1, 3), std::make_pair(0, 1), std::make_pair(-1, 0)})
        ASSERT_TRUE(stranger.Write(IntsFrame(MSG_REIDENTIFY, {numbers.first, numbers.second})));
    ASSERT_TRUE(WaitFor([&] { return t.droppedMessages == 4; }));
    ASSERT_TRUE(first.Connect(r.port, "127.0.0.3"));
    ASSERT_TRUE(first.Write(IntsFrame(MSG_REIDENTIFY, {-1, 1})));
    ASSERT_TRUE(first.ReadType(MSG_YOUR_NUMBER, &f));
    EXPECT_EQ(Int(f, 0), 1);
    EXPECT_EQ(IPText(t, 1), "127.0.0.3");
    EXPECT_EQ(IPText(t, 2), "127.0.0.2");
    EXPECT_EQ(t.peerCount.load(), 3);

    t.Migration();
    ASSERT_TRUE(first.ReadType(MSG_NEW_SERVER, &f));
    EXPECT_STREQ((const char *)f.data.data(), "127.0.0.3");
    ASSERT_TRUE(second.ReadType(MSG_NEW_SERVER_ADDRESS, &f));
    EXPECT_STREQ((const char *)f.data.data(), "127.0.0.3");
    EXPECT_FALSE(stranger.ReadFrame(&f, 0.2));
    EXPECT_EQ(t.TakeEvent(), TCP_EVENT_BECAME_SERVER);
    EXPECT_EQ(t.TakeEvent(), -1);
    t.Free();
}
