// The frame reader and the message handlers fed through the socket-free
// seam: whole messages from any split of the bytes, keep-alives between
// them, bad lengths, and messages whose values are out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/tcp_game.h"
#include "net_test_util.h"

namespace {

// An offline game with one link (connection 0) from peer 1.
struct Offline {
    TCP t;
    explicit Offline(bool server) {
        t.offline = true;
        t.isServer = server ? 1 : 0;
        t.connectionCount = 1;
        t.links[0].sock = TCP_NO_SOCKET;
        t.links[0].peerNumber = server ? 1 : 0;
        t.links[0].localNumber = server ? 0 : 1;
        t.links[0].role = server ? LINK_MEMBER : LINK_SERVER;
        t.peerCount = 2;
        for (int i = 0; i < TCP_MAX_LINKS; i++) strcpy(t.peerNames[i].name, "UNKNOWN");
        strcpy(t.peerIPs[0], "127.0.0.1");
        strcpy(t.peerIPs[1], "127.0.0.1");
    }
    bool Feed(const std::vector<uint8_t> &bytes) { return t.FeedBytes(0, bytes.data(), bytes.size()); }
    // A digest of what a message may change.
    std::string State() {
        std::string s = std::to_string(t.peerCount) + "/" + std::to_string(t.myNumber) + "/" +
                        std::to_string(t.identified) + "/" + std::to_string(t.allConnected) + "/" +
                        std::to_string(t.connectionCount) + "/" + std::to_string(t.SendListLength()) + "/" +
                        std::to_string(t.links[0].localNumber) + "/" + std::to_string(t.links[0].peerNumber) +
                        "/" + std::to_string(t.eventCount.load());
        for (int i = 0; i < TCP_MAX_LINKS; i++)
            s += std::string("|") + t.peerNames[i].name + std::to_string(t.peerNames[i].ready) + t.peerIPs[i];
        return s;
    }
};

}  // namespace

TEST(NetFrames, AnySplitGivesTheSameMessages) {
    std::vector<uint8_t> stream;
    std::string payload(1023, 'q');
    auto big = FrameBytes(MSG_DATA_DELIVERED, payload.data(), 1023, "HEADER01");
    auto small = FrameBytes(MSG_DIRECT_DATA, "hi", 3);
    const uint8_t keep[2] = {0x66, 0xFD};
    stream.insert(stream.end(), keep, keep + 2);
    stream.insert(stream.end(), big.begin(), big.end());
    stream.insert(stream.end(), keep, keep + 2);
    stream.insert(stream.end(), keep, keep + 2);
    stream.insert(stream.end(), small.begin(), small.end());
    for (size_t step : {(size_t)1, (size_t)5, (size_t)1034, stream.size()}) {
        Offline o(false);
        for (size_t at = 0; at < stream.size(); at += step) {
            size_t n = std::min(step, stream.size() - at);
            ASSERT_TRUE(o.t.FeedBytes(0, stream.data() + at, n)) << step;
        }
        ASSERT_EQ(o.t.RecvListLength(), 2) << step;
        PAQUET &a = o.t.recvList.First->data;
        EXPECT_EQ(a.len, 1023);
        EXPECT_EQ(a.type, MSG_DATA_DELIVERED);
        EXPECT_EQ(memcmp(a.header, "HEADER01", 8), 0);
        EXPECT_EQ(std::string(a.data, 1023), payload);
        EXPECT_STREQ(o.t.recvList.Last->data.data, "hi");
        EXPECT_EQ(o.t.links[0].rxLen, 0);
    }
}

// A length outside 0..1,023 is never read: the link stays, and delivers
// nothing more, neither the frame nor any after it. What came before it is
// delivered.
TEST(NetFrames, LengthOutsideTheLimitDeliversNothingMore) {
    for (int16_t len : {(int16_t)1024, (int16_t)-1, (int16_t)-667, (int16_t)32767}) {
        Offline o(false);
        std::vector<uint8_t> bytes = FrameBytes(MSG_DIRECT_DATA, "before", 7), bad(12, 0);
        memcpy(bad.data(), &len, 2);
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        EXPECT_TRUE(o.Feed(bytes)) << len;
        EXPECT_TRUE(o.Feed(FrameBytes(MSG_DIRECT_DATA, "after", 6))) << len;
        ASSERT_EQ(o.t.RecvListLength(), 1) << len;
        EXPECT_STREQ(o.t.recvList.First->data.data, "before");
        EXPECT_EQ(o.t.links[0].deaf, 1) << len;
        EXPECT_EQ(o.t.connectionCount, 1) << len;
    }
}

TEST(NetFrames, OutOfRangeValuesChangeNothing) {
    std::string name128(130, 'n');  // no zero within the peer entry
    std::vector<uint8_t> ip20(4 + 130);
    int32_t zero = 0;
    memcpy(ip20.data(), &zero, 4);
    memcpy(ip20.data() + 4, name128.data(), 130);
    struct Case {
        const char *what;
        bool server;
        std::vector<uint8_t> frame;
    };
    const Case cases[] = {
        {"number 64", false, IntsFrame(MSG_YOUR_NUMBER, {64, 0})},
        {"sender -1", false, IntsFrame(MSG_YOUR_NUMBER, {1, -1})},
        {"short 7", false, IntsFrame(MSG_YOUR_NUMBER, {1})},
        {"count 65", false, IntsFrame(MSG_PEER_COUNT, {65})},
        {"count -1", false, IntsFrame(MSG_PEER_COUNT, {-1})},
        {"name -1", true, FrameBytes(MSG_NAME, "\xff\xff\xff\xff", 4, "BADNAME!")},
        {"name 64", false, IntsFrame(MSG_NAME, {64})},
        {"name short", true, FrameBytes(MSG_NAME, "ab", 2, "SHORT\0\0")},
        {"ready 99", true, IntsFrame(MSG_READY, {99})},
        {"gone 64", true, IntsFrame(MSG_PEER_GONE, {64})},
        {"ip 64", false, IntsFrame(MSG_PEER_IP, {64, 0x2e373231})},
        {"ip unterminated", false, FrameBytes(MSG_PEER_IP, ip20.data(), (int)ip20.size())},
        {"relay short", true, FrameBytes(MSG_RELAY_TO_ONE, "abc", 3)},
        {"all-but-one short", true, FrameBytes(MSG_ALL_BUT_ONE, "abc", 3)},
        {"reidentify 64", true, IntsFrame(MSG_REIDENTIFY, {-1, 64})},
        {"new server unterminated", false, FrameBytes(MSG_NEW_SERVER, name128.data(), 130)},
        {"new address empty", false, FrameBytes(MSG_NEW_SERVER_ADDRESS, nullptr, 0)},
        {"peer table count", false, IntsFrame(MSG_PEER_TABLE, {1000})},
        {"type 0", false, IntsFrame(0, {1, 2})},
        {"type 21", false, IntsFrame(21, {1, 2})},
    };
    for (const Case &c : cases) {
        Offline o(c.server);
        std::string before = o.State();
        ASSERT_TRUE(o.Feed(c.frame)) << c.what;
        o.t.HandleReceived();
        EXPECT_EQ(o.State(), before) << c.what;
        EXPECT_EQ(o.t.RecvListLength(), 0) << c.what;
    }
}

TEST(NetFrames, ControlMessagesKeepTheTables) {
    // A server hears a hello: the client gets number 2 (one client before it).
    Offline s(true);
    s.t.connectionCount = 2;
    s.t.links[1].peerNumber = 0;
    s.t.FeedBytes(1, FrameBytes(MSG_HELLO, "10.1.1.1", 9).data(), 21);
    s.t.HandleReceived();
    EXPECT_EQ(s.t.peerCount, 3);
    EXPECT_EQ(s.t.links[1].peerNumber, 2);
    ASSERT_GT(s.t.SendListLength(), 0);
    const PAQUET &seven = s.t.sendList.First->data;
    EXPECT_EQ(seven.type, MSG_YOUR_NUMBER);
    EXPECT_EQ(seven.conn, 1);
    int32_t n[2];
    memcpy(n, seven.data, 8);
    EXPECT_EQ(n[0], 2);
    EXPECT_EQ(n[1], 0);

    // A client: number, count, names, peer texts, all connected.
    Offline c(false);
    for (auto f : {IntsFrame(MSG_YOUR_NUMBER, {2, 0}), IntsFrame(MSG_PEER_COUNT, {3}),
                   FrameBytes(MSG_NAME, "\x01\0\0\0", 4, "ALICE\0\0\0"), FrameBytes(MSG_NAME, "\0\0\0\0", 4, "LONGNAME"),
                   FrameBytes(MSG_PEER_IP, "\x01\0\0\0" "10.0.0.9", 13), IntsFrame(MSG_ALL_CONNECTED, {})})
        ASSERT_TRUE(c.Feed(f));
    c.t.HandleReceived();
    EXPECT_EQ(c.t.myNumber, 2);
    EXPECT_TRUE(c.t.identified);
    EXPECT_EQ(c.t.peerCount, 3);
    EXPECT_STREQ(c.t.peerNames[1].name, "ALICE");
    EXPECT_STREQ(c.t.peerNames[0].name, "LONGNAME");
    EXPECT_STREQ(c.t.peerIPs[1], "10.0.0.9");
    EXPECT_TRUE(c.t.allConnected);
}

TEST(NetFrames, PeerGoneMovesNamesDown) {
    Offline c(false);
    c.t.peerCount = 4;
    const char *names[] = {"S", "A", "B", "C", "D"};
    for (int i = 0; i < 5; i++) strcpy(c.t.peerNames[i].name, names[i]);
    c.Feed(IntsFrame(MSG_PEER_GONE, {2}));
    c.t.HandleReceived();
    EXPECT_STREQ(c.t.peerNames[1].name, "A");
    EXPECT_STREQ(c.t.peerNames[2].name, "C");
    EXPECT_STREQ(c.t.peerNames[3].name, "D");  // the entry past the count moves down too
    EXPECT_EQ(c.t.peerCount, 4);
}

namespace {
std::vector<std::string> offered;
bool RefuseFirstOffer(RecvData *r) {
    std::string text(r->data);
    offered.push_back(text);
    return !(text == "refused" && std::count(offered.begin(), offered.end(), text) == 1);
}
}  // namespace

TEST(NetFrames, RefusedMessageWaitsBehindTheOthers) {
    Offline o(false);
    o.t.onMessage = RefuseFirstOffer;
    offered.clear();
    o.Feed(FrameBytes(MSG_DATA_DELIVERED, "refused", 8));
    o.Feed(FrameBytes(MSG_DATA_DELIVERED, "behind", 7));
    o.t.HandleReceived();
    EXPECT_EQ(offered, std::vector<std::string>({"refused"}));
    EXPECT_EQ(o.t.RecvListLength(), 2);
    o.t.HandleReceived();
    EXPECT_EQ(offered, std::vector<std::string>({"refused", "behind", "refused"}));
    EXPECT_EQ(o.t.RecvListLength(), 0);
}

TEST(NetFrames, ReadyIsRelayedToEveryOtherClientOnce) {
    Offline s(true);
    s.t.connectionCount = 3;
    for (int k = 0; k < 3; k++) {
        s.t.links[k].peerNumber = k + 1;
        s.t.links[k].role = LINK_MEMBER;
    }
    s.t.peerCount = 4;
    s.Feed(IntsFrame(MSG_READY, {1}));
    s.t.HandleReceived();
    std::vector<std::pair<int, int32_t>> sent;  // link, number
    for (CElement<PAQUET> *e = s.t.sendList.First; e; e = e->next) {
        ASSERT_EQ(e->data.type, MSG_READY);
        int32_t n;
        memcpy(&n, e->data.data, 4);
        sent.push_back({e->data.conn, n});
    }
    EXPECT_EQ(sent, (std::vector<std::pair<int, int32_t>>{{1, 1}, {2, 1}, {0, 0}}));
    EXPECT_EQ(s.t.peerNames[1].ready, 1);
}

// A leave that arrives once its link has gone, the side having no link
// left: the server still has the departure's event, both sides move the IP
// texts above the peer down, and the counts stay; a record that never led
// to a peer (number 0) changes nothing.
TEST(NetFrames, LeaveWithNoLinkLeft) {
    struct Case {
        bool server;
        int peer;
        int event;
        const char *ips;  // the first four IP texts afterwards
    } cases[] = {
        {true, 1, 1, "10.0.0.0 10.0.0.2 10.0.0.3 10.0.0.3"},
        {true, 3, 3, "10.0.0.0 10.0.0.1 10.0.0.2 10.0.0.3"},
        {false, 2, -1, "10.0.0.0 10.0.0.1 10.0.0.3 10.0.0.3"},
        {true, 0, -1, "10.0.0.0 10.0.0.1 10.0.0.2 10.0.0.3"},
    };
    for (const Case &k : cases) {
        Offline o(k.server);
        o.t.peerCount = 4;
        for (int i = 0; i < 4; i++) snprintf(o.t.peerIPs[i], TCP_NAME_SIZE, "10.0.0.%d", i);
        o.t.links[0].peerNumber = k.peer;
        o.t.SupprConnexion(0);
        ASSERT_EQ(o.t.connectionCount.load(), 0);
        ASSERT_TRUE(o.Feed(FrameBytes(MSG_LEAVE, nullptr, 0)));
        o.t.HandleReceived();
        EXPECT_EQ(o.t.TakeEvent(), k.event) << k.peer;
        EXPECT_EQ(o.t.TakeEvent(), -1);
        std::string ips;
        for (int i = 0; i < 4; i++) ips += std::string(i ? " " : "") + o.t.peerIPs[i];
        EXPECT_EQ(ips, k.ips) << k.peer;
        EXPECT_EQ(o.t.peerCount.load(), 4);
        EXPECT_EQ(o.t.SendListLength(), 0);
        EXPECT_EQ(o.t.peerLeft.load(), 0);
        EXPECT_EQ(o.t.droppedMessages.load(), k.peer == 0 ? 1 : 0);
    }
}

// A mesh client told the server's new address whose direct link to peer 1
// is not the first after the old server's: that link becomes link 0, the
// server link, and the messages queued for each link stay with it.
TEST(NetFrames, MeshNewServerAddressPutsPeerOnesLinkFirst) {
    Offline o(false);
    o.t.mesh = 1;
    o.t.myNumber = 3;
    o.t.peerCount = 4;
    o.t.connectionCount = 3;
    o.t.links[0].localNumber = 3;  // the server's link: this side is peer 3
    const int peerOf[3] = {0, 2, 1};  // links to the server, to peer 2, to peer 1
    for (int k = 1; k < 3; k++) {
        o.t.links[k].sock = TCP_NO_SOCKET;
        o.t.links[k].peerNumber = peerOf[k];
        o.t.links[k].localNumber = 3;
        o.t.links[k].role = LINK_MEMBER;
    }
    o.t.AddDatas(2, MSG_DIRECT_DATA, "one", "TOPEER1\0", 4);
    o.t.AddDatas(1, MSG_DIRECT_DATA, "two", "TOPEER2\0", 4);
    o.t.AddDatas(0, MSG_DIRECT_DATA, "old", "TOSERVER", 4);
    ASSERT_TRUE(o.Feed(FrameBytes(MSG_NEW_SERVER_ADDRESS, "127.0.0.1", 10)));
    o.t.HandleReceived();
    ASSERT_EQ(o.t.connectionCount, 2);
    EXPECT_EQ(o.t.links[0].role, LINK_SERVER);
    EXPECT_EQ(o.t.links[0].peerNumber, 0);  // peer 1 is the new server, number 0
    EXPECT_EQ(o.t.links[1].role, LINK_MEMBER);
    EXPECT_EQ(o.t.links[1].peerNumber, 1);  // peer 2 moved down to 1
    EXPECT_EQ(o.t.myNumber, 2);
    std::vector<std::pair<std::string, int>> queued;  // header, link
    for (CElement<PAQUET> *e = o.t.sendList.First; e; e = e->next)
        if (e->data.type == MSG_DIRECT_DATA) queued.push_back({std::string(e->data.header, 7), e->data.conn});
    // The old server's message went with its link.
    EXPECT_EQ(queued, (std::vector<std::pair<std::string, int>>{{"TOPEER1", 0}, {"TOPEER2", 1}}));
}
