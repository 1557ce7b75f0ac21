// Games on 127.0.0.1 with real sockets: a server and three clients in one
// process (star and mesh), and a raw-socket peer that writes frames by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>

#include "net/tcp_game.h"
#include "net_test_util.h"

namespace {

// Data messages received, by the thread (one per game) that received them.
std::mutex inbox_lock;
std::map<std::thread::id, std::vector<std::string>> inbox;
std::map<std::thread::id, int> refusals;
std::atomic<bool> refuse_marked{false};

bool Record(RecvData *r) {
    std::string text(r->data, strnlen(r->data, (size_t)r->len));
    std::lock_guard<std::mutex> lock(inbox_lock);
    auto id = std::this_thread::get_id();
    if (refuse_marked && text == "refused" && refusals[id]++ == 0) return false;
    inbox[id].push_back(text + "@" + std::to_string(r->sender));
    return true;
}

std::vector<std::string> Inbox(TCP &t) {
    std::lock_guard<std::mutex> lock(inbox_lock);
    return inbox[t.thread.get_id()];
}

bool Has(TCP &t, const std::string &text) {
    for (const std::string &s : Inbox(t))
        if (s.compare(0, text.size() + 1, text + "@") == 0) return true;
    return false;
}

int IndexOf(TCP &t, const std::string &text) {
    std::vector<std::string> in = Inbox(t);
    for (size_t i = 0; i < in.size(); i++)
        if (in[i].compare(0, text.size() + 1, text + "@") == 0) return (int)i;
    return -1;
}

void Send(TCP &t, const char *text) { t.SendToAll(text, "TESTHEAD", (int)strlen(text) + 1); }

// Every row starts with empty inboxes: the thread of a game that has ended
// may give its id to a thread of a later game.
class NetThreads : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(inbox_lock);
        inbox.clear();
        refusals.clear();
    }
};

struct Game {
    int port = FreePort();
    TCP server;
    std::unique_ptr<TCP> clients[3];
    explicit Game(int mesh = 0) {
        server.port = port;
        server.onMessage = Record;
        server.SetProtocol(mesh);
        // Mesh players listen: each takes its own loopback address.
        if (mesh) server.bindAddress = LoopbackAddress(1);
    }
    bool Start(int count = 3) {
        if (!server.Init(nullptr) || !server.SetName("S")) return false;
        for (int i = 0; i < count; i++) {
            clients[i].reset(new TCP());
            TCP &c = *clients[i];
            c.port = port;
            c.onMessage = Record;
            c.SetProtocol(server.mesh);
            if (server.mesh) c.bindAddress = LoopbackAddress(i + 2);
            if (!c.Init("127.0.0.1")) return false;
            if (!WaitFor([&] { return c.SetName(("C" + std::to_string(i + 1)).c_str()); })) return false;
            if (c.GetConnectionNumber() != i + 1) return false;
        }
        return WaitFor([&] {
            for (int i = 0; i < count; i++)
                if (!clients[i]->allConnected || clients[i]->peerCount != count + 1) return false;
            return server.peerCount == count + 1;
        });
    }
    TCP &C(int i) { return *clients[i - 1]; }
};

}  // namespace

TEST_F(NetThreads, StarJoinRelaysAndLeave) {
    Game g;
    ASSERT_TRUE(g.Start());
    EXPECT_TRUE(WaitFor([&] { return g.C(1).GetClientNumber("C3") == 3 && g.C(3).GetClientNumber("S") == 0; }));
    EXPECT_EQ(g.C(2).GetServerNumber(), 0);
    char text[TCP_NAME_SIZE];
    g.C(2).CopyIPString(3, text, sizeof(text));
    EXPECT_STREQ(text, "127.0.0.1");

    Send(g.C(1), "all");
    g.C(1).SendTo(2, "to2", "TESTHEAD", 4);
    g.C(1).SendTo(0, "to0", "TESTHEAD", 4);
    g.server.SendTo(3, "s3", "TESTHEAD", 3);
    g.C(3).SendToAllExcept(0, "ex0", "TESTHEAD", 4);
    g.C(1).SendToAllExcept(2, "ex2", "TESTHEAD", 4);
    g.C(3).SendTo(1, "to1", "TESTHEAD", 4);
    EXPECT_TRUE(WaitFor([&] {
        return Has(g.C(1), "to1");
    }));
    EXPECT_TRUE(WaitFor([&] {
        return Has(g.server, "all") && Has(g.C(2), "all") && Has(g.C(3), "all") && Has(g.C(2), "to2") &&
               Has(g.server, "to0") && Has(g.C(3), "s3") && Has(g.C(1), "ex0") && Has(g.C(2), "ex0") &&
               Has(g.server, "ex2") && Has(g.C(3), "ex2");
    }));
    usleep(50000);
    // Nothing reaches the sender, the excluded peer or a peer it was not for.
    EXPECT_FALSE(Has(g.C(1), "all"));
    EXPECT_FALSE(Has(g.C(1), "to2"));
    EXPECT_FALSE(Has(g.C(3), "to2"));
    EXPECT_FALSE(Has(g.server, "to2"));
    EXPECT_FALSE(Has(g.server, "ex0"));
    EXPECT_FALSE(Has(g.C(2), "ex2"));
    EXPECT_FALSE(Has(g.C(1), "s3"));
    EXPECT_EQ(IndexOf(g.server, "to0") >= 0 ? Inbox(g.server)[IndexOf(g.server, "to0")] : "", "to0@1");

    // A refused message is offered again.
    refuse_marked = true;
    Send(g.C(1), "refused");
    EXPECT_TRUE(WaitFor([&] { return Has(g.C(2), "refused"); }));
    {
        std::lock_guard<std::mutex> lock(inbox_lock);
        EXPECT_EQ(refusals[g.C(2).thread.get_id()], 2);
    }
    refuse_marked = false;

    // Client 2 leaves: the server has event 2 once, client 3 becomes 2 there.
    g.C(2).Migration();
    g.C(2).Free();
    EXPECT_TRUE(WaitFor([&] { return g.server.peerCount == 3 && g.C(1).peerCount == 3 && g.C(3).peerCount == 3; }));
    EXPECT_EQ(g.server.TakeEvent(), 2);
    EXPECT_EQ(g.server.connectionCount.load(), 2);
    EXPECT_EQ(g.server.LinkPeer(1), 2);
    EXPECT_TRUE(WaitFor([&] {
        g.C(1).CopyPeerName(2, text, sizeof(text));
        return strcmp(text, "C3") == 0;
    }));
    // The new count makes the others' games incomplete; the peer-gone before
    // it left a name place unknown, so each of them asked for the names, and
    // the server (which knows them all) answered that the game is complete.
    EXPECT_TRUE(WaitFor([&] {
        return g.C(1).GetClientNumber("C3") == 2 && g.C(3).GetClientNumber("C1") == 1 &&
               g.C(3).GetClientNumber("S") == 0;
    }));
    EXPECT_EQ(g.server.allConnected.load(), 1);

    // Client 3 vanishes without a word: one event however many polls fail.
    g.C(3).Free();
    EXPECT_TRUE(WaitFor([&] { return g.server.eventCount > 0; }));
    usleep(100000);
    EXPECT_EQ(g.server.TakeEvent(), 2);
    EXPECT_EQ(g.server.TakeEvent(), -1);
    EXPECT_EQ(g.server.connectionCount.load(), 1);
    for (int i = 0; i < 3; i++) g.clients[i]->Free();
    g.server.Free();
}

TEST_F(NetThreads, MeshClientsLinkDirectly) {
    Game g(1);
    ASSERT_TRUE(g.Start(2));
    // Client 2 linked to client 1 on its own listening port.
    EXPECT_TRUE(WaitFor([&] { return g.C(2).connectionCount == 2 && g.C(1).connectionCount == 2; }));
    EXPECT_EQ(g.C(2).LinkPeer(1), 1);
    EXPECT_EQ(g.C(2).LinkPeer(0), 0);
    Send(g.C(2), "direct");
    EXPECT_TRUE(WaitFor([&] { return Has(g.C(1), "direct") && Has(g.server, "direct"); }));
    EXPECT_EQ(Inbox(g.C(1))[IndexOf(g.C(1), "direct")], "direct@2");
    g.C(1).SendTo(2, "one", "TESTHEAD", 4);
    EXPECT_TRUE(WaitFor([&] { return Has(g.C(2), "one"); }));
    EXPECT_FALSE(Has(g.server, "one"));
    g.C(1).Free();
    g.C(2).Free();
    g.server.Free();
}

namespace {

// Every client of a mesh game of `count` clients has a link to every other
// player that says whose it is: the links the others made to it have been
// identified too (until then they lead to no player).
bool MeshLinked(Game &g, int count) {
    for (int i = 1; i <= count; i++) {
        std::set<int> peers;
        for (int k = 0; k < g.C(i).connectionCount; k++) peers.insert(g.C(i).LinkPeer(k));
        for (int p = 0; p <= count; p++)
            if (p != i && !peers.count(p)) return false;
    }
    return true;
}

}  // namespace

// The server of a mesh game leaves: client 1 serves, the others keep their
// direct links, which follow every number one down, and take the direct link
// to the new server as their server link. The server leaves once every
// direct link is known at both its ends and has carried its answer (a type
// 7 that came after the hand-over would give the numbers of the old game):
// each client's data behind it has arrived.
TEST_F(NetThreads, MeshServerHandsOver) {
    Game g(1);
    ASSERT_TRUE(g.Start(3));
    ASSERT_TRUE(WaitFor([&] { return MeshLinked(g, 3); }));
    for (int i = 1; i <= 3; i++) Send(g.C(i), ("linked" + std::to_string(i)).c_str());
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 1; i <= 3; i++)
            for (int j = 1; j <= 3; j++)
                if (i != j && !Has(g.C(j), "linked" + std::to_string(i))) return false;
        return true;
    }));
    g.server.Migration();
    g.server.Free();
    EXPECT_TRUE(WaitFor([&] {
        return g.C(1).isServer && g.C(2).allConnected && g.C(3).allConnected && g.C(2).peerCount == 3 &&
               g.C(3).peerCount == 3;
    }));
    EXPECT_EQ(g.C(1).peerCount.load(), 3);
    EXPECT_EQ(g.C(1).TakeEvent(), TCP_EVENT_BECAME_SERVER);
    for (int i : {2, 3}) {
        EXPECT_EQ(g.C(i).TakeEvent(), TCP_EVENT_SERVER_CHANGED);
        EXPECT_EQ(g.C(i).myNumber.load(), i - 1);
        EXPECT_EQ(g.C(i).GetConnectionNumber(), i - 1);
        EXPECT_EQ(g.C(i).LinkPeer(0), 0) << "link 0 leads to the new server";
        EXPECT_EQ(g.C(i).connectionCount.load(), 2);
    }
    // Its links stand in the order the others linked to it while joining.
    EXPECT_EQ(std::set<int>({g.C(1).LinkPeer(0), g.C(1).LinkPeer(1)}), std::set<int>({1, 2}));
    Send(g.C(3), "after");
    EXPECT_TRUE(WaitFor([&] { return Has(g.C(1), "after") && Has(g.C(2), "after"); }));
    EXPECT_EQ(Inbox(g.C(1))[IndexOf(g.C(1), "after")], "after@2");
    EXPECT_EQ(Inbox(g.C(2))[IndexOf(g.C(2), "after")], "after@2");
    for (int i = 0; i < 3; i++) g.clients[i]->Free();
}

// The server of a mesh game sends client 1 more than it reads in a few
// cycles, then leaves: the others link again at once and say so on their
// direct links to client 1 before it has read the leaving server's word.
// Client 1 counts those notices once it serves, and the game is complete
// for all.
TEST_F(NetThreads, MeshServerHandsOverToALateReader) {
    Game g(1);
    ASSERT_TRUE(g.Start(3));
    ASSERT_TRUE(WaitFor([&] { return MeshLinked(g, 3); }));
    const int kBurst = 300;
    const std::string block(200, 'b');
    for (int i = 0; i < kBurst; i++) g.server.SendTo(1, block.c_str(), "TESTHEAD", (int)block.size() + 1);
    ASSERT_TRUE(WaitFor([&] { return g.server.Status(); }));
    g.server.Migration();
    g.server.Free();
    EXPECT_TRUE(WaitFor([&] {
        return g.C(1).isServer && g.C(2).allConnected && g.C(3).allConnected && g.C(2).peerCount == 3 &&
               g.C(3).peerCount == 3;
    }));
    for (int i = 0; i < 3; i++) g.clients[i]->Free();
}

TEST_F(NetThreads, RawPeerFraming) {
    int port = FreePort();
    TCP s;
    s.port = port;
    s.onMessage = Record;
    ASSERT_TRUE(s.Init(nullptr));
    RawPeer raw;
    ASSERT_TRUE(raw.Connect(port));
    // A new link hears its first keep-alive at once.
    uint8_t first[2] = {0, 0};
    ASSERT_TRUE(WaitFor([&] { return recv(raw.sock, first, 2, MSG_PEEK | MSG_DONTWAIT) == 2; }));
    EXPECT_EQ(first[0], 0x66);
    EXPECT_EQ(first[1], 0xFD);
    EXPECT_EQ(raw.Join(), 1);

    // Keep-alives between messages, a message in 1-byte writes, 1,023 bytes.
    std::vector<uint8_t> two = FrameBytes(MSG_DATA_VIA_SERVER, "one", 4);
    const uint8_t keep[2] = {0x66, 0xFD};
    two.insert(two.end(), keep, keep + 2);
    auto second = FrameBytes(MSG_DATA_VIA_SERVER, "two", 4);
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(raw.Write(two));
    ASSERT_TRUE(raw.WriteSlowly(FrameBytes(MSG_DATA_VIA_SERVER, "slow", 5)));
    std::string big(1022, 'b');
    ASSERT_TRUE(raw.Write(FrameBytes(MSG_DATA_VIA_SERVER, big.c_str(), 1023)));
    EXPECT_TRUE(WaitFor([&] { return Has(s, "one") && Has(s, "two") && Has(s, "slow") && Has(s, big); }));

    // 1,024 data bytes are never read: nothing after them arrives, and the
    // link stays open; its close is then the player's loss.
    std::string over(1023, 'o');
    auto bad = FrameBytes(MSG_DATA_VIA_SERVER, over.c_str(), 1024);
    auto after = FrameBytes(MSG_DATA_VIA_SERVER, "after", 6);
    bad.insert(bad.end(), after.begin(), after.end());
    ASSERT_TRUE(raw.Write(bad));
    EXPECT_FALSE(raw.Closed(0.5));
    EXPECT_EQ(s.eventCount.load(), 0);
    EXPECT_EQ(s.peerCount.load(), 2);
    EXPECT_FALSE(Has(s, "after"));
    EXPECT_FALSE(Has(s, over));
    raw.Close();
    EXPECT_TRUE(WaitFor([&] { return s.eventCount == 1; }));
    EXPECT_EQ(s.TakeEvent(), 1);

    // A frame cut by a close delivers nothing; the loss is one event.
    RawPeer cut;
    ASSERT_TRUE(cut.Connect(port));
    ASSERT_EQ(cut.Join(), 1);
    auto half = FrameBytes(MSG_DATA_VIA_SERVER, "halfway", 8);
    half.resize(15);
    ASSERT_TRUE(cut.Write(half));
    cut.Close();
    EXPECT_TRUE(WaitFor([&] { return s.eventCount == 1; }));
    usleep(50000);
    EXPECT_EQ(s.eventCount.load(), 1);
    EXPECT_FALSE(Has(s, "halfway"));
    s.Free();
}

TEST_F(NetThreads, SixtyFourthConnectionIsClosed) {
    int port = FreePort();
    TCP s;
    s.port = port;
    ASSERT_TRUE(s.Init(nullptr));
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 63; i++) {
        peers.emplace_back(new RawPeer());
        ASSERT_TRUE(peers.back()->Connect(port));
        // One accept per cycle and a backlog of 5: connect as they are taken.
        ASSERT_TRUE(WaitFor([&] { return s.connectionCount == i + 1; }));
    }
    ASSERT_TRUE(WaitFor([&] { return s.connectionCount == 63; }));
    RawPeer last;
    ASSERT_TRUE(last.Connect(port));
    EXPECT_TRUE(last.Closed());
    EXPECT_EQ(s.connectionCount.load(), 63);
    s.Free();
}

// The hello is this host's text with its zero byte. The peer table's texts
// resolve as host names do: a name and a dotted text are linked to on the
// game's port, the broadcast address is not (and the rest still are). Each
// player has its own loopback address.
TEST_F(NetThreads, PeerTableLinksByNameOrAddress) {
    int port = FreePort();
    RawPeer server, byName, byAddress;
    ASSERT_FALSE(byName.AcceptOn(port, 0.0));  // listening on 127.0.0.1 ("localhost"), nobody yet
    ASSERT_FALSE(byAddress.AcceptOn(port, 0.0, "127.0.0.3"));
    TCP c;
    c.port = port;
    c.SetProtocol(1);
    c.bindAddress = LoopbackAddress(2);
    ASSERT_FALSE(server.AcceptOn(port, 0.0, "127.0.0.5"));  // listening before the client starts
    ASSERT_TRUE(c.Init("127.0.0.5"));
    ASSERT_TRUE(server.AcceptOn(port, 5.0, "127.0.0.5"));
    Frame f;
    ASSERT_TRUE(server.ReadType(MSG_HELLO, &f));
    EXPECT_EQ(f.len, (int)strlen(c.hostName) + 1);
    ASSERT_EQ(f.data.size(), strlen(c.hostName) + 1);
    EXPECT_EQ(f.data.back(), 0);
    ASSERT_TRUE(server.Write(IntsFrame(MSG_YOUR_NUMBER, {1, 0})));
    struct Record { char ip[16]; int32_t number; };
    Record table[3] = {{"255.255.255.255", 4}, {"localhost", 2}, {"127.0.0.3", 3}};
    std::vector<uint8_t> data(4 + sizeof(table));
    int32_t count = 3;
    memcpy(data.data(), &count, 4);
    memcpy(data.data() + 4, table, sizeof(table));
    ASSERT_TRUE(server.Write(FrameBytes(MSG_PEER_TABLE, data.data(), (int)data.size())));
    for (RawPeer *p : {&byName, &byAddress}) {
        ASSERT_TRUE(p->AcceptOn(port, 5.0, p == &byName ? nullptr : "127.0.0.3"));
        ASSERT_TRUE(p->ReadType(MSG_REIDENTIFY, &f));
        int32_t numbers[2];
        memcpy(numbers, f.data.data(), 8);
        EXPECT_EQ(numbers[0], p == &byName ? 2 : 3);
        EXPECT_EQ(numbers[1], 1);
    }
    EXPECT_EQ(c.connectionCount.load(), 3);
    c.Free();
}

// A client that says hello and leaves before it is named: the game it left
// incomplete is complete again once every name that stays is known (no
// name request will come to say so); while another client's name is still
// unknown, the departure of a named one leaves it incomplete.
TEST_F(NetThreads, AClientThatLeavesUnnamedLeavesTheGameComplete) {
    Game g;
    ASSERT_TRUE(g.server.Init(nullptr));
    ASSERT_TRUE(g.server.SetName("S"));
    RawPeer unnamed;
    ASSERT_TRUE(unnamed.Connect(g.port));
    ASSERT_EQ(unnamed.Join(), 1);
    ASSERT_TRUE(WaitFor([&] { return g.server.peerCount == 2 && !g.server.allConnected; }));
    unnamed.Close();
    EXPECT_TRUE(WaitFor([&] { return g.server.peerCount == 1 && g.server.allConnected; }));

    g.clients[0].reset(new TCP());
    TCP &named = *g.clients[0];
    named.port = g.port;
    named.onMessage = Record;
    ASSERT_TRUE(named.Init("127.0.0.1"));
    ASSERT_TRUE(WaitFor([&] { return named.SetName("C1"); }));
    ASSERT_TRUE(WaitFor([&] { return named.allConnected && g.server.allConnected; }));
    RawPeer later;
    ASSERT_TRUE(later.Connect(g.port));
    ASSERT_EQ(later.Join(), 2);
    ASSERT_TRUE(WaitFor([&] { return g.server.peerCount == 3 && !g.server.allConnected; }));
    named.Free();
    ASSERT_TRUE(WaitFor([&] { return g.server.peerCount == 2; }));
    EXPECT_FALSE(g.server.allConnected) << "a client still unnamed keeps the game incomplete";
    later.Close();
    EXPECT_TRUE(WaitFor([&] { return g.server.peerCount == 1 && g.server.allConnected; }));
}

// The server sends its client more messages than the client reads in the
// polls before its keep-alives find the link closed, then leaves: the client
// still takes every one of them, then the server's role.
TEST_F(NetThreads, ALeavingServersLastMessagesAllArrive) {
    Game g;
    ASSERT_TRUE(g.Start(1));
    const int kLast = 100;
    for (int i = 0; i < kLast; i++) Send(g.server, ("last" + std::to_string(i)).c_str());
    ASSERT_TRUE(WaitFor([&] { return g.server.Status(); }));
    g.server.Migration();
    g.server.Free();
    EXPECT_TRUE(WaitFor([&] { return g.C(1).isServer != 0; }));
    EXPECT_TRUE(WaitFor([&] {
        for (int i = 0; i < kLast; i++)
            if (!Has(g.C(1), "last" + std::to_string(i))) return false;
        return true;
    })) << Inbox(g.C(1)).size() << " of " << kLast << " arrived";
    g.C(1).Free();
}

// The server leaves while client 2 is slow to take what it is sent (a
// small receive buffer, read late): the new server's address still reaches
// it after the old server has closed its links, though the client spoke
// (a keep-alive) after the close.
TEST_F(NetThreads, LeavingServerReachesASlowReader) {
    Game g;
    ASSERT_TRUE(g.server.Init(nullptr));
    g.clients[0].reset(new TCP());
    TCP &c1 = *g.clients[0];
    c1.port = g.port;
    c1.onMessage = Record;
    ASSERT_TRUE(c1.Init("127.0.0.1"));
    ASSERT_TRUE(WaitFor([&] { return c1.GetConnectionNumber() == 1; }));
    RawPeer slow;
    slow.sock = socket(AF_INET, SOCK_STREAM, 0);
    int small = 1024;
    setsockopt(slow.sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)g.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(slow.sock, (sockaddr *)&to, sizeof(to)), 0);
    ASSERT_EQ(slow.Join(), 2);
    ASSERT_TRUE(WaitFor([&] { return g.server.peerCount == 3; }));
    // More than the slow client's buffer holds: the rest waits on the
    // server's side of the link.
    std::string block(1000, 'd');
    for (int i = 0; i < 8; i++) g.server.SendTo(2, block.c_str(), "TESTHEAD", (int)block.size() + 1);
    ASSERT_TRUE(WaitFor([&] { return g.server.Status(); }));

    g.server.Migration();
    bool told = false;
    std::string text;
    std::thread reader([&] {
        usleep(200000);
        const uint8_t keep[2] = {0x66, 0xFD};
        slow.Write(std::vector<uint8_t>(keep, keep + 2));
        Frame f;
        told = slow.ReadType(MSG_NEW_SERVER_ADDRESS, &f, 5.0);
        if (told) text.assign((const char *)f.data.data(), strnlen((const char *)f.data.data(), f.data.size()));
    });
    g.server.Free();
    reader.join();
    EXPECT_TRUE(told) << "the type 5 never reached client 2";
    EXPECT_EQ(text, "127.0.0.1");
    EXPECT_TRUE(WaitFor([&] { return c1.isServer != 0; }));
    c1.Free();
}
