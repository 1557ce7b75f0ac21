// Server hand-over with real processes: each peer is a netpeer process run
// from a command file, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "net_test_util.h"

namespace {

const std::string kNetpeer = std::string(ENGINE_BINARY_DIR) + "/tools/netpeer";

struct Peer {
    std::string name, commands, output;
    int pid = -1;
};

struct Processes {
    int port = FreePort();
    std::vector<Peer> peers;
    ~Processes() {
        for (Peer &p : peers)
            if (p.pid > 0) WaitChild(p.pid, 0.0);
    }
    void Start(const std::string &name, const std::string &commands) {
        Peer p;
        p.name = name;
        p.commands = TempPath("handover_" + name + ".txt");
        p.output = TempPath("handover_" + name + ".out");
        std::string text = commands;
        for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
        std::ofstream(p.commands) << text;
        p.pid = Spawn({kNetpeer, p.commands}, p.output);
        peers.push_back(p);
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
