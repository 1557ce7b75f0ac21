// Server hand-over with real processes: each peer is a netpeer process run
// from a command file, or a script run by scriptrun, all on 127.0.0.1. And
// what a game tells about itself: links of connections that never join are
// given back, and a script's "netok()" says whether its game is complete,
// also when another client never links to the new server again.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/tcp_game.h"
#include "net_test_util.h"

namespace {

const std::string kNetpeer = std::string(ENGINE_BINARY_DIR) + "/tools/netpeer";
const std::string kScriptrun = std::string(ENGINE_BINARY_DIR) + "/tools/scriptrun";

struct Peer {
    std::string name, commands, output;
    int pid = -1;
    bool waited = false;  // ended and judged by the test itself
};

struct Processes {
    int port = FreePort();
    std::vector<Peer> peers;
    ~Processes() {
        for (Peer &p : peers)
            if (p.pid > 0) WaitChild(p.pid, 0.0);
    }
    // A netpeer run from `commands`.
    void Start(const std::string &name, const std::string &commands) { Launch(name, commands, {kNetpeer}, {}); }
    // A scriptrun run of `script` for `loops` turns of LOOP, as generated
    // code or interpreted.
    void StartScript(const std::string &name, const std::string &script, int loops, bool native = true) {
        std::vector<std::string> options = {"--loops", std::to_string(loops)};
        if (!native) options.push_back("--interpret");
        Launch(name, script, {kScriptrun}, options);
    }
    void Launch(const std::string &name, const std::string &file, std::vector<std::string> argv,
                const std::vector<std::string> &options) {
        Peer p;
        p.name = name;
        p.commands = TempPath("handover_" + name + ".txt");
        p.output = TempPath("handover_" + name + ".out");
        std::string text = file;
        for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
        std::ofstream(p.commands) << text;
        argv.push_back(p.commands);
        argv.insert(argv.end(), options.begin(), options.end());
        p.pid = Spawn(argv, p.output);
        peers.push_back(p);
    }
    // Ends peer i, which holds (or has gone on too long); its output.
    std::string Stop(int i) {
        Wait(i, 0.0);
        return ReadFile(peers[i].output);
    }
    // Waits for peer i to end by itself within seconds (0: ends it now); its
    // exit status, after which Finish passes it over.
    int Wait(int i, double seconds) {
        const int status = peers[i].pid > 0 ? WaitChild(peers[i].pid, seconds) : -2;
        peers[i].pid = -1;
        peers[i].waited = true;
        return status;
    }
    bool Printed(int i, std::string line, double seconds = 20.0) {
        for (size_t at; (at = line.find("PORT")) != std::string::npos;) line.replace(at, 4, std::to_string(port));
        return WaitFor([&] { return ReadFile(peers[i].output).find("ok " + line + "\n") != std::string::npos; },
                       seconds);
    }
    // Every peer ended well; the outputs of those that did not.
    std::string Finish(double seconds = 40.0) {
        std::string failures;
        for (Peer &p : peers) {
            if (p.waited) continue;
            int status = p.pid > 0 ? WaitChild(p.pid, seconds) : -2;
            p.pid = -1;
            if (status != 0)
                failures += p.name + " (" + std::to_string(status) + "):\n" + ReadFile(p.output) + "\n";
        }
        return failures;
    }
};

const char kServer[] =
    "server PORT\nname S\nwait-peers 4 20\nwait-complete 20\n";

std::string Client(int number) {
    return "client PORT 127.0.0.1\nwait-identified 10\nname C" + std::to_string(number) + "\nwait-number " +
           std::to_string(number) + " 10\nwait-complete 20\nwait-peers 4 20\n";
}

// The new server and the two clients that re-link to it. Nobody leaves
// before everybody has seen the game complete again: each client reports
// with a message once it has, and waits for the new server's answer to both
// reports, so that a slow client never finds the game already gone.
const std::string kNewServer =
    "wait-event 666 20\nexpect-server 1\nwait-links 2 20\nwait-peers 3 5\n"
    "wait-data done2 20\nwait-data done3 20\nsend ack\nwait-sent 10\nsleep 300\nfree\n";
std::string Relinking(int oldNumber) {
    const std::string old = std::to_string(oldNumber);
    return "wait-event 555 20\nwait-number " + std::to_string(oldNumber - 1) +
           " 20\nwait-complete 20\nwait-peers 3 5\nexpect-server 0\nsend done" + old +
           "\nwait-data ack 20\nfree\n";
}

// The server is peer 0; clients join one after the other.
bool StartThreeClients(Processes &p, const std::string &c1, const std::string &c2, const std::string &c3) {
    if (!p.Printed(0, "server PORT")) return false;
    p.Start("client1", Client(1) + c1);
    if (!p.Printed(1, "wait-number 1 10")) return false;
    p.Start("client2", Client(2) + c2);
    if (!p.Printed(2, "wait-number 2 10")) return false;
    p.Start("client3", Client(3) + c3);
    return true;
}

}  // namespace

TEST(NetHandover, ServerLeavesByMigration) {
    Processes p;
    p.Start("server", std::string(kServer) + "sleep 300\nmigrate\nfree\n");
    ASSERT_TRUE(StartThreeClients(p, kNewServer, Relinking(2), Relinking(3))) << p.Finish();
    EXPECT_EQ(p.Finish(), "");
}

TEST(NetHandover, ServerKilled) {
    Processes p;
    p.Start("server", std::string(kServer) + "hold 30\n");
    ASSERT_TRUE(StartThreeClients(p, kNewServer, Relinking(2), Relinking(3))) << p.Finish();
    ASSERT_TRUE(p.Printed(0, "wait-complete 20"));
    for (int i = 1; i <= 3; i++) ASSERT_TRUE(p.Printed(i, "wait-peers 4 20"));
    ASSERT_GT(p.peers[0].pid, 0);
    kill(p.peers[0].pid, SIGKILL);
    WaitChild(p.peers[0].pid, 5.0);
    p.peers[0].pid = -1;
    p.peers.erase(p.peers.begin());
    EXPECT_EQ(p.Finish(), "");
}

// The staying clients report once they have seen the departure and wait for
// the server's answer to both reports: one that ended first would take its
// own departure into the others' counts.
TEST(NetHandover, ClientTwoOfFourLeaves) {
    Processes p;
    p.Start("server", std::string(kServer) +
                          "wait-event 2 20\nwait-peers 3 10\nwait-links 2 5\nexpect-link-peer 1 2\n"
                          "wait-data done1 20\nwait-data done3 20\nsend ack\nwait-sent 10\nsleep 500\nfree\n");
    ASSERT_TRUE(StartThreeClients(p, "wait-peers 3 20\nsend done1\nwait-data ack 20\n", "sleep 200\nmigrate\nfree\n",
                                  "wait-peers 3 20\nwait-number 3 5\nsend done3\nwait-data ack 20\n"))
        << p.Finish();
    EXPECT_EQ(p.Finish(), "");
}

TEST(NetHandover, ServerWithOneClientLeaves) {
    Processes p;
    p.Start("server", "server PORT\nname S\nwait-peers 2 20\nwait-complete 20\nsleep 200\nmigrate\nfree\n");
    ASSERT_TRUE(p.Printed(0, "server PORT"));
    p.Start("client1",
            "client PORT 127.0.0.1\nwait-identified 10\nname C1\nwait-complete 20\nwait-event 666 20\n"
            "expect-server 1\nwait-peers 1 5\nfree\n");
    EXPECT_EQ(p.Finish(), "");
}

namespace {

// The script of a player that joins the game on PORT and, once its game is
// complete, notes it and tells the others ("joined"); once it has been the
// server for 100 turns, and the OTHERS other players have told it that they
// have linked to it again ("relinked"), it notes again whether its game is
// complete.
std::string JoiningScript(int others) {
    std::string text =
        "{\nint before;\nint became;\nint back;\nint others;\nint after;\nint e;\nint r;\nint got;\n"
        "int one;\nint turns;\nint done;\n"
        "void OPEN()\n{\n  netconnect(PORT,\"127.0.0.1\");\n  after = -1;\n  one = 1;\n  others = OTHERS;\n}\n"
        "void LOOP()\n{\n  if (done == 0)\n  {\n    if (became == 0)\n    {\n"
        "      if (before == 0)\n      {\n        before = netok();\n"
        "        if (before == 1)\n        {\n          netsend(\"joined\",\"one\",1);\n        }\n      }\n"
        "      e = netcheck();\n      if (e == 666)\n      {\n        became = 1;\n      }\n    }\n"
        "    if (became == 1)\n    {\n"
        "      if (back < others)\n      {\n        r = netrecv(\"relinked\",\"got\");\n"
        "        if (r == 0)\n        {\n          back = back + 1;\n        }\n      }\n"
        "      if (back == others)\n      {\n        turns = turns + 1;\n        if (turns > 100)\n        {\n"
        "          after = netok();\n          done = 1;\n        }\n      }\n    }\n    waitMS(5);\n  }\n}\n"
        "void CLOSE()\n{\n  netclose();\n}\n}\n";
    text.replace(text.find("OTHERS"), 6, std::to_string(others));
    return text;
}

// The script of a player that joins the game on PORT and, once the game of
// three is complete, tells the others ("full"); once the count has fallen
// to 2 (a player has left), it notes whether its game is complete, until it
// is or for 4000 turns.
const char kLeftBehindScript[] =
    "{\nint full;\nint left;\nint after;\nint nb;\nint ok;\nint one;\nint turns;\nint done;\n"
    "void OPEN()\n{\n  netconnect(PORT,\"127.0.0.1\");\n  after = -1;\n  one = 1;\n}\n"
    "void LOOP()\n{\n  if (done == 0)\n  {\n    nb = netnb();\n    ok = netok();\n"
    "    if (full == 0 && nb == 3 && ok == 1)\n    {\n      full = 1;\n      netsend(\"full\",\"one\",1);\n    }\n"
    "    if (full == 1 && nb == 2)\n    {\n      left = 1;\n    }\n"
    "    if (left == 1)\n    {\n      turns = turns + 1;\n      after = netok();\n"
    "      if (after == 1 || turns > 4000)\n      {\n        done = 1;\n      }\n    }\n    waitMS(5);\n  }\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n}\n";

// A player that serves the game on PORT and notes whether its game is
// complete.
const char kServingScript[] =
    "{\nint ok;\nvoid OPEN()\n{\n  netserver(PORT);\n  ok = netok();\n}\nvoid LOOP()\n{\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n}\n";

}  // namespace

// What "netok()" tells a script: 0 for a server that could not listen (a
// real server holds the port), and 0 for the server a hand-over made, alone
// or once the other client has linked to it again (that client's game is
// complete; the new server's is only once it answers a name request), and 1
// again for a client whose game another client has left: the departure
// leaves a name unknown, the client asks for the names, and the server's
// answer completes the game of two. The script runs in
// scriptrun, interpreted and as generated code; netpeers are the others.
// Nobody moves on before the others have seen what the row needs: the
// leaving server and the leaving client wait for the script's word that its
// game was complete, and the new server for the other client's word that it
// has linked to it again.
TEST(NetJoinAndStateThreads, TheScriptSeesWhetherItsGameIsComplete) {
    struct StateCase {
        const char *name;
        const char *server;   // the netpeer serving the port first
        bool serverHolds;     // it stays until stopped
        std::string script;
        const char *second;   // a netpeer client that joins after the script's player, or null
        std::vector<std::string> lines;  // printed by the script's run
        const char *secondSaw;           // printed by the second's run
    };
    const StateCase cases[] = {
        {"listen_refused", "server PORT\nname S\nhold 60\n", true, kServingScript, nullptr, {"ok = 0\n"}, nullptr},
        {"alone_after_handover",
         "server PORT\nname S\nwait-peers 2 20\nwait-complete 20\nwait-script joined 20\nmigrate\nfree\n", false,
         JoiningScript(0), nullptr, {"before = 1\n", "became = 1\n", "after = 0\n", "done = 1\n"}, nullptr},
        {"relinked_after_handover",
         "server PORT\nname S\nwait-peers 2 20\nwait-peers 3 20\nwait-complete 20\nwait-script joined 20\n"
         "wait-script b-ready 20\nmigrate\nfree\n",
         false, JoiningScript(1),
         "client PORT 127.0.0.1\nwait-identified 10\nname B\nwait-complete 20\nsend-script b-ready\n"
         "wait-event 555 20\nwait-complete 20\nsend-script relinked\nhold 60\n",
         {"before = 1\n", "became = 1\n", "back = 1\n", "after = 0\n", "done = 1\n"},
         // It linked to the new server again and saw its game complete.
         "ok wait-event 555 20\nok wait-complete 20\n"},
        {"complete_again_after_a_departure", "server PORT\nname S\nwait-peers 2 20\nwait-peers 3 20\nwait-peers 2 20\nhold 60\n",
         true, kLeftBehindScript,
         "client PORT 127.0.0.1\nwait-identified 10\nname B\nwait-complete 20\nwait-script full 20\nfree\n",
         {"left = 1\n", "after = 1\n", "done = 1\n"}, "ok wait-script full 20\n"},
    };
    for (const StateCase &c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (native ? ", generated code" : ", interpreted"));
            Processes p;
            p.Start("server", c.server);
            ASSERT_TRUE(p.Printed(0, "server PORT")) << p.Stop(0);
            p.StartScript("script", c.script, 3000, native);
            if (c.second) {
                ASSERT_TRUE(p.Printed(0, "wait-peers 2 20")) << p.Stop(0) << p.Stop(1);
                p.Start("second", c.second);
            }
            const int status = p.Wait(1, 60.0);
            const std::string out = ReadFile(p.peers[1].output);
            EXPECT_EQ(status, 0) << out;
            for (const std::string &line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
            if (c.second) {
                const std::string second = p.Stop(2);
                EXPECT_NE(second.find(c.secondSaw), std::string::npos) << second;
            }
            if (c.serverHolds) p.Stop(0);
            EXPECT_EQ(p.Finish(), "");
        }
    }
}

// 63 connections that never join fill the server's links (a 64th is closed
// at once); each gives its link back within the time to join, after which a
// player joins, and its own link outlasts that time.
TEST(NetJoinAndStateThreads, ConnectionsThatNeverJoinGiveTheirLinksBack) {
    Processes p;
    p.Start("server", "server PORT\nname S\nwait-links 63 20\nwait-links 0 30\nwait-peers 2 20\nwait-complete 20\n"
                      "sleep " + std::to_string((TCP_JOIN_SECONDS + 1) * 1000) +
                      "\nwait-links 1 1\nsend welcome\nwait-sent 10\nwait-data thanks 20\nfree\n");
    ASSERT_TRUE(p.Printed(0, "server PORT")) << p.Stop(0);
    std::vector<std::unique_ptr<RawPeer>> strangers;
    // A few milliseconds apart, so that the listening queue never overflows
    // (a connection it drops would be accepted seconds later, after the
    // first ones have gone).
    for (int i = 0; i + 1 < TCP_MAX_LINKS; i++) {
        strangers.emplace_back(new RawPeer);
        ASSERT_TRUE(strangers.back()->Connect(p.port)) << i;
        usleep(10000);
    }
    ASSERT_TRUE(p.Printed(0, "wait-links 63 20")) << p.Stop(0);
    RawPeer late;
    ASSERT_TRUE(late.Connect(p.port));
    EXPECT_TRUE(late.Closed(5.0)) << "a connection past the last link is closed at once";
    for (size_t i = 0; i < strangers.size(); i++)
        EXPECT_TRUE(strangers[i]->Closed(TCP_JOIN_SECONDS + 10.0)) << "stranger " << i << " still holds its link";
    ASSERT_TRUE(p.Printed(0, "wait-links 0 30")) << p.Stop(0);
    p.Start("player", "client PORT 127.0.0.1\nwait-identified 10\nname C\nwait-complete 20\nwait-data welcome 30\n"
                      "send thanks\nwait-sent 10\nsleep 300\nfree\n");
    EXPECT_EQ(p.Finish(), "");
}

namespace {

// The script of a player that joins the game on PORT and, once its server
// has changed, notes whether its game is complete, until it is or for 400
// turns.
const char kRelinkingScript[] =
    "{\nint relinked;\nint ok;\nint e;\nint turns;\nint done;\n"
    "void OPEN()\n{\n  netconnect(PORT,\"127.0.0.1\");\n}\n"
    "void LOOP()\n{\n  if (done == 0)\n  {\n    e = netcheck();\n    if (e == 555)\n    {\n      relinked = 1;\n    }\n"
    "    if (relinked == 1)\n    {\n      turns = turns + 1;\n      ok = netok();\n"
    "      if (ok == 1 || turns > 400)\n      {\n        done = 1;\n      }\n    }\n    waitMS(5);\n  }\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n}\n";

}  // namespace

// After a hand-over a client that links again is complete once it has said
// so, while another client never links again: the new server counts the
// notices of the links it has. The script's player is client 2 (interpreted
// and as generated code), netpeers the server and client 1, and client 3 a
// peer of the test's that stays linked to the old server only.
TEST(NetJoinAndStateThreads, AClientThatLinksAgainIsCompleteWhileAnotherNeverDoes) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        Processes p;
        p.Start("server", "server PORT\nname S\nwait-peers 3 20\nwait-peers 4 20\nsleep 300\nmigrate\nfree\n");
        ASSERT_TRUE(p.Printed(0, "server PORT")) << p.Stop(0);
        p.Start("client1", "client PORT 127.0.0.1\nwait-identified 10\nname C1\nwait-number 1 10\n"
                           "wait-event 666 30\nexpect-server 1\nsleep 4000\nfree\n");
        ASSERT_TRUE(p.Printed(1, "wait-number 1 10")) << p.Stop(0) << p.Stop(1);
        p.StartScript("script", kRelinkingScript, 3000, native);
        ASSERT_TRUE(p.Printed(0, "wait-peers 3 20")) << p.Stop(0) << p.Stop(1) << p.Stop(2);
        RawPeer never;
        ASSERT_TRUE(never.Connect(p.port));
        EXPECT_EQ(never.Join(), 3);
        const int status = p.Wait(2, 60.0);
        const std::string out = ReadFile(p.peers[2].output);
        EXPECT_EQ(status, 0) << out;
        for (const char *line : {"relinked = 1\n", "ok = 1\n"})
            EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
        EXPECT_EQ(p.Finish(), "");
    }
}
