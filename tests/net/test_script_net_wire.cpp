// Scripts in a game whose other players the test drives by hand on the wire,
// each script run interpreted and as generated code: the hello a joining
// script sends, the peer table a serving script gives, a frame too long to
// read, a new server that answers a script's re-link late, and a departure
// told to a joined script.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/prog.h"
#include "net_test_util.h"
#include "builtins/builtins_net.h"
#include "builtins/translate.h"
#include "net/tcp_game.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"

namespace {

// A compiled script with PORT replaced by the game's port, run in one mode.
class WireScript {
public:
    WireScript(const char *text, int port, bool native) {
        script_native_code_enabled = native;
        std::string t = text;
        for (size_t at; (at = t.find("PORT")) != std::string::npos;) t.replace(at, 4, std::to_string(port));
        CleanDebug();
        program = new Program();
        ok = ScriptLoadText(program, t.c_str(), Translate, Class);
    }
    ~WireScript() {
        if (!closed) Run(program->close);
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        CleanDebug();
        program->Release();
        delete program;
        script_native_code_enabled = true;
    }
    void Run(Fonction *f) {
        if (f) f->intExecute(nullptr, nullptr);
        closed = closed || f == program->close;
    }
    // Runs LOOP until the global is `want`, for at most seconds.
    bool LoopUntil(const char *name, int want, double seconds = 5.0) {
        return WaitFor(
            [&] {
                Run(program->loop);
                return I(name) == want;
            },
            seconds);
    }
    int I(const char *name) const {
        for (int i = 0; i < program->nglobals; i++)
            if (program->globals[i].name && strcmp(program->globals[i].name, name) == 0)
                return program->globals[i].int_value;
        ADD_FAILURE() << "no global " << name;
        return 0;
    }
    Program *program;
    bool ok;
    bool closed = false;
};

const char *WireMode(bool native) { return native ? "generated code" : "interpreted"; }

// The server's side of a joining script's first turns: it takes the
// connection and the hello, gives the script its number in a game of
// `count` players, and the script's LOOP sees that count.
bool WireJoin(RawPeer &server, int port, WireScript &sc, int number, int count, Frame *hello) {
    return server.AcceptOn(port) && server.ReadType(MSG_HELLO, hello) &&
           server.Write(IntsFrame(MSG_YOUR_NUMBER, {number, 0})) && server.Write(IntsFrame(MSG_PEER_COUNT, {count})) &&
           sc.LoopUntil("nb", count);
}

// A client of the game on PORT at 127.0.0.1 that notes its player count,
// the last event it took (-1 none) and whether its game is complete.
const char kWireClient[] =
    "{\nint nb;\nint ev;\nint e;\n"
    "void OPEN()\n{\n  ev = -1;\n  netconnect(PORT,\"127.0.0.1\");\n}\n"
    "void LOOP()\n{\n  nb = netnb();\n  e = netcheck();\n  if (e != -1)\n  {\n    ev = e;\n  }\n  waitMS(5);\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n}\n";

// The server of the game on PORT, star or mesh (MESH), that notes the same
// and the int tagged "before" it received (0 none).
const char kWireServer[] =
    "{\nint nb;\nint ev;\nint e;\nint got;\n"
    "void OPEN()\n{\n  ev = -1;\n  netprotocol(MESH);\n  netserver(PORT);\n}\n"
    "void LOOP()\n{\n  nb = netnb();\n  e = netcheck();\n  if (e != -1)\n  {\n    ev = e;\n  }\n"
    "  netrecv(\"before\",\"got\");\n  waitMS(5);\n}\n"
    "void CLOSE()\n{\n  netclose();\n  netprotocol(0);\n}\n}\n";

std::string WireServerText(bool mesh) {
    std::string t = kWireServer;
    t.replace(t.find("MESH"), 4, mesh ? "1" : "0");
    return t;
}

// The script message of one int tagged `tag`.
std::vector<uint8_t> WireIntMessage(const char *tag, int value) {
    Variable v;
    v.kind = VAR_INT;
    v.int_value = value;
    char m[SNET_MESSAGE_BYTES];
    memset(m, 0, sizeof(m));
    EXPECT_TRUE(SnetBuildMessage(nullptr, &v, tag, 1, m));
    return std::vector<uint8_t>(m, m + sizeof(m));
}

void WireAppend(std::vector<uint8_t> &to, const std::vector<uint8_t> &bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Time a failed re-link is tried again for.
const double kRelinkSeconds = 5.0;

}  // namespace

// A joining script's hello is its host text with that text's zero byte, no
// more; the server's answer makes it a player of a game of two.
TEST(NetScriptWireThreads, AJoiningScriptSaysHelloWithItsHostText) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(WireMode(native));
        const int port = FreePort();
        RawPeer server;
        server.listenSock = ListeningSocket(port, 5, INADDR_LOOPBACK);
        ASSERT_GE(server.listenSock, 0);
        WireScript sc(kWireClient, port, native);
        ASSERT_TRUE(sc.ok);
        sc.Run(sc.program->open);
        Frame hello;
        ASSERT_TRUE(WireJoin(server, port, sc, 1, 2, &hello));
        ASSERT_GE(hello.len, 1);
        EXPECT_EQ((int)strnlen((const char *)hello.data.data(), hello.data.size()), hello.len - 1)
            << "the text and its zero: " << hello.len << " bytes";
        EXPECT_EQ(sc.I("ev"), -1);
    }
}

// A mesh game served by a script gives each player that joins the players
// already there, a record of an address text and a number each.
TEST(NetScriptWireThreads, AServingScriptGivesThePeerTable) {
    const int kRecordBytes = 20;  // a 16-byte address text, then the number
    const struct {
        int joiners;  // the last one reads the table of the others
    } rows[] = {{2}, {3}};
    const int kMostJoiners = 3;
    for (const auto &r : rows) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::to_string(r.joiners) + " joiners, " + WireMode(native));
            const int port = FreePort();
            WireScript sc(WireServerText(true).c_str(), port, native);
            ASSERT_TRUE(sc.ok);
            sc.Run(sc.program->open);
            RawPeer peers[kMostJoiners];
            for (int i = 0; i < r.joiners; i++) {
                const std::string own = "127.0.0." + std::to_string(i + 2);
                ASSERT_TRUE(peers[i].Connect(port, own.c_str()));
                ASSERT_TRUE(peers[i].Write(FrameBytes(MSG_HELLO, own.c_str(), (int)own.size() + 1)));
                ASSERT_TRUE(sc.LoopUntil("nb", i + 2));
            }
            Frame table;
            ASSERT_TRUE(peers[r.joiners - 1].ReadType(MSG_PEER_TABLE, &table));
            int32_t count = -1;
            ASSERT_GE(table.len, 4);
            memcpy(&count, table.data.data(), 4);
            ASSERT_EQ(count, r.joiners - 1);
            EXPECT_EQ(table.len, 4 + kRecordBytes * count);
            for (int j = 0; j < count && 4 + kRecordBytes * (j + 1) <= (int)table.data.size(); j++) {
                const char *record = (const char *)table.data.data() + 4 + kRecordBytes * j;
                int32_t number = -1;
                memcpy(&number, record + 16, 4);
                EXPECT_EQ(std::string(record, strnlen(record, 16)), "127.0.0." + std::to_string(j + 2)) << j;
                EXPECT_EQ(number, j + 1) << j;
            }
        }
    }
}

// A frame announcing a length outside 0..1,023 is never read: the serving
// script got what came before it, and the link stays open and delivers
// nothing more, not even a leave, so the game keeps its two players.
TEST(NetScriptWireThreads, AFrameTooLongToReadLeavesTheLinkOpen) {
    const int16_t lengths[] = {1024, -1, 32767};
    for (int16_t len : lengths) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::to_string(len) + ", " + WireMode(native));
            const int port = FreePort();
            WireScript sc(WireServerText(false).c_str(), port, native);
            ASSERT_TRUE(sc.ok);
            sc.Run(sc.program->open);
            RawPeer client;
            ASSERT_TRUE(client.Connect(port, "127.0.0.2"));
            ASSERT_EQ(client.Join("127.0.0.2"), 1);
            ASSERT_TRUE(sc.LoopUntil("nb", 2));
            std::vector<uint8_t> bytes = FrameBytes(MSG_DATA_VIA_SERVER, WireIntMessage("before", 7).data(),
                                                    SNET_MESSAGE_BYTES),
                                 bad(12, 0);
            memcpy(bad.data(), &len, 2);
            WireAppend(bytes, bad);
            WireAppend(bytes, IntsFrame(MSG_LEAVE, {1}));
            ASSERT_TRUE(client.Write(bytes));
            EXPECT_TRUE(sc.LoopUntil("got", 7));
            for (int i = 0; i < 50; i++) sc.Run(sc.program->loop);
            EXPECT_FALSE(client.Closed(0.2));
            EXPECT_EQ(sc.I("nb"), 2);
            EXPECT_EQ(sc.I("ev"), -1);
            sc.Run(sc.program->close);
            EXPECT_TRUE(client.Closed());
        }
    }
}

namespace {

// Connections started to the listener at 127.0.0.2:port until one is left
// unanswered (its queue is full), at most kWireFillers; false when none is.
const int kWireFillers = 8;
const int kWireTakenMs = 200;
bool WireFill(int port, std::vector<int> &sockets) {
    for (int i = 0; i < kWireFillers; i++)
        if (!ConnectionTakenAt(port, LoopbackAddress(2), kWireTakenMs, sockets)) return true;
    return false;
}

// Takes the connections queued on `next` until one says who it was (a type
// 6), within seconds: the others are the fillers, closed by now.
bool WireAcceptReidentify(RawPeer &next, int port, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !next.AcceptOn(port, left)) return false;
        Frame f;
        if (next.ReadType(MSG_REIDENTIFY, &f, 1.0)) return true;
        close(next.sock);
        next.sock = -1;
        next.pending.clear();
    }
}

}  // namespace

// The server a client is sent to re-links it however late it answers the
// connection, even after the time a failed re-link is tried again for: its
// queue is full until then.
TEST(NetScriptWireThreads, ANewServerThatAnswersLateIsLinkedAgain) {
    const struct {
        const char *name;
        double answerAfter;  // seconds the new server's queue stays full
    } rows[] = {{"at once", 0.0}, {"after the re-link's time", kRelinkSeconds + 1.5}};
    for (const auto &r : rows) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + ", " + WireMode(native));
            const int port = FreePort();
            RawPeer server, next;
            server.listenSock = ListeningSocket(port, 5, INADDR_LOOPBACK);
            next.listenSock = ListeningSocket(port, 0, ntohl(LoopbackAddress(2)));
            ASSERT_GE(server.listenSock, 0);
            ASSERT_GE(next.listenSock, 0);
            std::vector<int> fillers;
            if (r.answerAfter > 0) {
                ASSERT_TRUE(WireFill(port, fillers));
            }
            WireScript sc(kWireClient, port, native);
            ASSERT_TRUE(sc.ok);
            sc.Run(sc.program->open);
            Frame hello;
            ASSERT_TRUE(WireJoin(server, port, sc, 2, 3, &hello));
            ASSERT_TRUE(server.Write(FrameBytes(MSG_NEW_SERVER_ADDRESS, "127.0.0.2", 10)));
            // The script's turns wait while its re-link connects: it runs
            // again once the new server has answered.
            usleep((useconds_t)(r.answerAfter * 1e6));
            for (int sock : fillers) close(sock);
            EXPECT_TRUE(WireAcceptReidentify(next, port, 2 * kRelinkSeconds)) << "the script's link";
            EXPECT_TRUE(sc.LoopUntil("ev", TCP_EVENT_SERVER_CHANGED));
            sc.Run(sc.program->close);
        }
    }
}

namespace {

// A client of the game on PORT at 127.0.0.1 that notes its player count and
// whether its game is complete.
const char kWireWatcher[] =
    "{\nint nb;\nint ok;\n"
    "void OPEN()\n{\n  netconnect(PORT,\"127.0.0.1\");\n}\n"
    "void LOOP()\n{\n  nb = netnb();\n  ok = netok();\n  waitMS(5);\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n}\n";

// The name message of a peer: its number, the name in the header.
std::vector<uint8_t> WireName(int peer, const char *name) {
    char header[8] = {0};
    memcpy(header, name, strnlen(name, sizeof(header)));
    const int32_t number = peer;
    return FrameBytes(MSG_NAME, &number, 4, header);
}

std::vector<uint8_t> WirePeerIP(int peer, const char *text) {
    std::vector<uint8_t> data(4 + strlen(text) + 1, 0);
    const int32_t number = peer;
    memcpy(data.data(), &number, 4);
    memcpy(data.data() + 4, text, strlen(text));
    return FrameBytes(MSG_PEER_IP, data.data(), (int)data.size());
}

// Keep-alives that mark the turns waited for: a game's thread sends one
// every 20 turns, so the second one read comes more than 20 turns after
// the call.
const int kWireKeepAlives = 2;
// A read that brings nothing within this time has emptied the link.
const double kWireDrainSeconds = 0.01;
const double kWireTurnsSeconds = 10.0;

// Reads what the script's game sends until its thread has gone more than
// 20 turns past this call: what was waiting is read first, so the
// keep-alives counted were sent after the call, and so was anything read
// after this. False when the link never falls quiet or the turns do not
// come in time.
bool WireTurns(RawPeer &peer) {
    Frame f;
    int from = -1;
    return WaitFor(
        [&] {
            if (!peer.ReadFrame(&f, kWireDrainSeconds) && from < 0) from = peer.keepAlives;
            return from >= 0 && peer.keepAlives >= from + kWireKeepAlives;
        },
        kWireTurnsSeconds);
}

}  // namespace

// A departure reaches the other clients as a peer-gone message, then the new
// count and the addresses. The peer-gone moves the name past the count
// ("UNKNOWN") into the last place below it, and the client reads one message
// per poll: whether the messages come apart or in one piece, it asks for the
// names after the peer-gone, the count makes its game incomplete, and the
// answer of a server that knows every name completes its game of two again.
TEST(NetScriptWireThreads, ADepartureIsFollowedByANameRequestThatCompletesTheGame) {
    struct DepartureCase {
        const char *name;
        bool apart;  // the count is written once the peer-gone has been handled
    };
    const DepartureCase cases[] = {{"apart", true}, {"together", false}};
    for (const DepartureCase &c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + WireMode(native));
            const int port = FreePort();
            RawPeer server;
            server.listenSock = ListeningSocket(port, 5, INADDR_LOOPBACK);
            ASSERT_GE(server.listenSock, 0);
            WireScript sc(kWireWatcher, port, native);
            ASSERT_TRUE(sc.ok);
            sc.Run(sc.program->open);
            // The script is peer 1 of three, every name known, the game
            // complete; what it asked while joining has been read.
            Frame hello;
            ASSERT_TRUE(WireJoin(server, port, sc, 1, 3, &hello));
            std::vector<uint8_t> complete = WireName(0, "S");
            WireAppend(complete, WireName(2, "B"));
            WireAppend(complete, IntsFrame(MSG_ALL_CONNECTED, {}));
            ASSERT_TRUE(server.Write(complete));
            ASSERT_TRUE(sc.LoopUntil("ok", 1));
            ASSERT_TRUE(WireTurns(server));

            // Peer 2 leaves.
            std::vector<uint8_t> gone = IntsFrame(MSG_PEER_GONE, {2});
            std::vector<uint8_t> count = IntsFrame(MSG_PEER_COUNT, {2});
            WireAppend(count, WirePeerIP(0, "127.0.0.1"));
            WireAppend(count, WirePeerIP(1, "127.0.0.1"));
            if (c.apart) {
                ASSERT_TRUE(server.Write(gone));
                ASSERT_TRUE(WaitFor([] {
                    char name[TCP_NAME_SIZE];
                    snet->CopyPeerName(2, name, sizeof(name));
                    return strcmp(name, "B") != 0;
                }));
                ASSERT_TRUE(server.Write(count));
            } else {
                WireAppend(gone, count);
                ASSERT_TRUE(server.Write(gone));
            }
            Frame request;
            EXPECT_TRUE(server.ReadType(MSG_NAME_REQUEST, &request)) << "no name asked after the departure";
            ASSERT_TRUE(sc.LoopUntil("nb", 2));
            ASSERT_TRUE(sc.LoopUntil("ok", 0)) << "the count leaves the game incomplete";

            // The answer, as the server gives it.
            std::vector<uint8_t> answer = WireName(0, "S");
            WireAppend(answer, IntsFrame(MSG_ALL_CONNECTED, {}));
            WireAppend(answer, WirePeerIP(0, "127.0.0.1"));
            WireAppend(answer, WirePeerIP(1, "127.0.0.1"));
            ASSERT_TRUE(server.Write(answer));
            EXPECT_TRUE(sc.LoopUntil("ok", 1));
            EXPECT_EQ(sc.I("nb"), 2);
            sc.Run(sc.program->close);
        }
    }
}
