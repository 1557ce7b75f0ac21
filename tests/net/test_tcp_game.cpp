// The game object without a running game: its state after Reset, queries,
// the lists, set-up failures and the log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "net/host_lookup.h"
#include "net/tcp_game.h"
#include "net_test_util.h"

TEST(NetObject, FreshObjectAndQueries) {
    TCP t;
    EXPECT_EQ(t.port, 1111);
    EXPECT_EQ(t.maxConnections, 64);
    EXPECT_EQ(t.mesh, 0);
    EXPECT_TRUE(t.Status());
    EXPECT_TRUE(t.StatusRecv());
    EXPECT_EQ(t.GetConnectionNumber(), -1);
    // Send operations do nothing while the game is not running.
    t.SendToAll("x", nullptr, 2);
    t.SendTo(0, "x", nullptr, 2);
    t.SendToAllExcept(1, "x", nullptr, 2);
    t.SendToAll_First("x", nullptr, 2);
    EXPECT_EQ(t.SendListLength(), 0);

    t.SetProtocol(1);
    t.SetProtocol(2);
    EXPECT_EQ(t.mesh, 1);
    t.SetProtocol(0);
    EXPECT_EQ(t.mesh, 0);

    t.peerCount = 2;
    strcpy(t.peerIPs[1], "10.0.0.7");
    EXPECT_STREQ(t.GetIPString(1), "10.0.0.7");
    EXPECT_STREQ(t.GetIPString(2), "127.0.0.1");
    EXPECT_STREQ(t.GetIPString(-1), "127.0.0.1");

    EXPECT_EQ(t.GetClientNumber("A"), -2);
    t.allConnected = 1;
    strcpy(t.peerNames[0].name, "A");
    strcpy(t.peerNames[1].name, "B");
    EXPECT_EQ(t.GetClientNumber("B"), 1);
    EXPECT_EQ(t.GetClientNumber("C"), -1);

    // A client before identification names nothing; a server with no link
    // names itself and queues nothing.
    EXPECT_FALSE(t.SetName("me"));
    EXPECT_EQ(t.SendListLength(), 0);
    t.isServer = 1;
    EXPECT_TRUE(t.SetName("boss"));
    EXPECT_STREQ(t.peerNames[0].name, "boss");
    EXPECT_EQ(t.SendListLength(), 0);

    // Free on an object that never ran only empties the link count.
    t.connectionCount = 3;
    t.Free();
    EXPECT_EQ(t.connectionCount, 0);
}

TEST(NetObject, ListOperations) {
    TCP t;
    t.AddDatas(0, 2, "a", nullptr, 2);
    t.AddDatas(1, 2, "b", nullptr, 2);
    t.AddDatas(2, 2, "c", nullptr, 2);
    t.AddDatasFirst(1, 9, "z", "HEADER!!", 2);
    ASSERT_EQ(t.SendListLength(), 4);
    EXPECT_EQ(t.sendList.First->data.type, 9);
    EXPECT_EQ(memcmp(t.sendList.First->data.header, "HEADER!!", 8), 0);
    EXPECT_EQ(t.existepaquettosend(1)->type, 9);
    EXPECT_EQ(t.existepaquettosend(5), nullptr);

    // Link 1 leaves: its messages go, those of link 2 follow it down.
    t.UpdateLists(1);
    ASSERT_EQ(t.SendListLength(), 2);
    EXPECT_EQ(t.sendList.First->data.data[0], 'a');
    EXPECT_EQ(t.sendList.Last->data.conn, 1);
    EXPECT_EQ(t.sendList.Last->data.data[0], 'c');

    t.PopSend(t.existepaquettosend(0));
    EXPECT_EQ(t.SendListLength(), 1);
    EXPECT_EQ(t.sendList.First, t.sendList.Last);

    // DeleteAndGetNext keeps the ends right for the head, the middle and the tail.
    CList1<PAQUET> list;
    for (int i = 0; i < 4; i++) list.InsertLast()->conn = (int16_t)i;
    list.Current = list.First->next;  // middle
    EXPECT_EQ(list.DeleteAndGetNext()->conn, 2);
    list.Current = list.First;        // head
    EXPECT_EQ(list.DeleteAndGetNext()->conn, 2);
    EXPECT_EQ(list.First->data.conn, 2);
    list.Current = list.Last;         // tail
    EXPECT_EQ(list.DeleteAndGetNext(), nullptr);
    EXPECT_EQ(list.Length, 1);
    EXPECT_EQ(list.First, list.Last);
    EXPECT_EQ(list.CachedIndex, -1);

    t.recvList.InsertLast()->conn = 1;
    t.recvList.InsertLast()->conn = 2;
    t.PopPushReceived();
    EXPECT_EQ(t.recvList.First->data.conn, 2);
    t.PopReceived();
    EXPECT_EQ(t.recvList.First->data.conn, 1);
    t.ClearLists();
    EXPECT_TRUE(t.Status());
    EXPECT_TRUE(t.StatusRecv());
}

TEST(NetObject, BindFailureStartsNothing) {
    int port = FreePort();
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    ASSERT_EQ(bind(blocker, (sockaddr *)&a, sizeof(a)), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    TCP t;
    t.port = port;
    EXPECT_FALSE(t.Init(nullptr));
    EXPECT_EQ(TCP_Error, 1);
    EXPECT_FALSE(t.running);
    EXPECT_FALSE(t.thread.joinable());
    close(blocker);

    // A client whose server refuses: TCP_Error 2; its hello stays queued.
    TCP c;
    c.port = FreePort();
    EXPECT_FALSE(c.Init("127.0.0.1"));
    EXPECT_EQ(TCP_Error, 2);
    EXPECT_FALSE(c.thread.joinable());
    EXPECT_EQ(c.SendListLength(), 1);
    EXPECT_EQ(c.sendList.First->data.type, MSG_HELLO);
    EXPECT_EQ(c.sendList.First->data.len, (int)strlen(c.hostName) + 1);  // the text and its zero
    EXPECT_EQ(c.links[0].sock, TCP_NO_SOCKET);
    c.Free();
}

// A server that takes the connection only after the bound on a send has
// passed is joined all the same: its accept queue is full, so the first
// connection attempts go unanswered until it makes room.
TEST(NetObjectThreads, AServerThatAnswersLateIsJoined) {
    const int port = FreePort();
    const int server = ListeningSocket(port, 0, INADDR_LOOPBACK);
    ASSERT_GE(server, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, (sockaddr *)&a, sizeof(a)), 0);
    std::atomic<int> accepted{-1};
    std::thread late([&] {
        usleep(2500 * 1000);  // past the 2 s bound on a send
        int first = accept(server, nullptr, nullptr);
        pollfd next{server, POLLIN, 0};
        if (poll(&next, 1, 3000) == 1) accepted = accept(server, nullptr, nullptr);
        close(first);
    });
    TCP c;
    c.port = port;
    EXPECT_TRUE(c.Init("127.0.0.1"));
    EXPECT_EQ(TCP_Error, 0);
    late.join();
    EXPECT_GE(accepted.load(), 0);
    c.Free();
    if (accepted >= 0) close(accepted);
    close(filler);
    close(server);
}

TEST(NetObject, LogFile) {
    {
        TCP t;
        t.Log("first", "a");
        t.Log("second");
        EXPECT_EQ(ReadFile("TCP_LOG.TXT"), "first <a>\nsecond <>\n");
    }
    TCP again;
    again.Log("third", "b");
    EXPECT_EQ(ReadFile("TCP_LOG.TXT"), "third <b>\n");
}

// The link-table helpers: numbers, the own address text, message copies,
// list waits and the per-link resets, each checked on what it changed.
TEST(NetObject, LinkHelpers) {
    TCP t;
    t.links[0].localNumber = 5;
    EXPECT_EQ(t.GetNumber(), 5);

    // This host's address as a dotted text, kept in myIP.
    const char *ip = t.GetIPNameNumber();
    EXPECT_EQ(ip, t.myIP);
    EXPECT_TRUE(IsDottedIPv4(ip)) << ip;
    EXPECT_EQ(NETWORK_ACTIVE, 0);

    PAQUET a, b;
    memset(&a, 0x5A, sizeof(a));
    memset(&b, 0, sizeof(b));
    a.type = 7;
    t.paquetegal(&b, &a);
    EXPECT_EQ(memcmp(&a, &b, sizeof(PAQUET)), 0);

    // Not busy: both waits return at once.
    t.WaitSendList();
    t.WaitRecvList();

    // Closing a link's thread side frees its host text and closes its socket.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    t.links[1].sock = pair[0];
    t.links[1].host = strdup("10.0.0.9");
    t.CloseConnexionThread(1);
    EXPECT_EQ(t.links[1].host, nullptr);
    EXPECT_EQ(t.links[1].sock, TCP_NO_SOCKET);
    EXPECT_EQ(fcntl(pair[0], F_GETFD), -1);  // closed
    close(pair[1]);
    t.CloseConnexionThread(TCP_MAX_LINKS);  // outside the table: nothing

    struct Row {
        int link, errors, keepAlive;
    };
    const Row before[] = {{0, 3, 4}, {1, 2, 9}, {2, 6, 1}};
    for (const Row &r : before) t.links[r.link].errors = r.errors, t.links[r.link].keepAlive = r.keepAlive;
    t.CreateConnexionThread(1);
    EXPECT_EQ(t.links[1].errors, 0);
    EXPECT_EQ(t.links[1].keepAlive, 0);
    EXPECT_EQ(t.links[0].keepAlive, 4);
    // Every link in use loses its errors, the keep-alive counts stay.
    t.connectionCount = 2;
    t.ResetAllConnexionThread();
    EXPECT_EQ(t.links[0].errors, 0);
    EXPECT_EQ(t.links[0].keepAlive, 4);
    EXPECT_EQ(t.links[2].errors, 6);  // past the links in use
    t.connectionCount = 0;

    const auto start = std::chrono::steady_clock::now();
    Waiting(2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}
