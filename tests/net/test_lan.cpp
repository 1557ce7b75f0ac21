// Host resolution and LAN discovery on loopback: the announcer's broadcast
// address is pointed at 127.0.0.1, so nothing leaves this host.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "net/host_lookup.h"
#include "net/lan_discovery.h"
#include "net_test_util.h"

TEST(NetResolve, AddressesWithoutLookUp) {
    Connexion c;
    memset(&c, 0xAB, sizeof(c));
    ASSERT_TRUE(ResolveHost("127.0.0.1", 1111, &c));
    EXPECT_EQ(c.address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(c.port, htons(1111));
    EXPECT_EQ(c.family, AF_INET);
    EXPECT_EQ(c.zero[0], 0xAB);  // not touched
    ASSERT_TRUE(ResolveHost(nullptr, 80, &c));
    EXPECT_EQ(c.address, 0u);
    // Resolved, but refused as a peer; the plain form takes it.
    EXPECT_FALSE(ResolveHost("255.255.255.255", 1111, &c));
    sockaddr_in a;
    ASSERT_TRUE(ResolveHost2("255.255.255.255", 1111, &a));
    EXPECT_EQ(a.sin_addr.s_addr, 0xFFFFFFFFu);
    // A dotted address ends at white space, whatever follows it.
    const struct {
        const char *name;
        uint32_t address;
    } dotted[] = {
        {"127.0.0.1 ", htonl(INADDR_LOOPBACK)},  {"127.0.0.1\n", htonl(INADDR_LOOPBACK)},
        {"127.0.0.1\t", htonl(INADDR_LOOPBACK)}, {"10.1.2.3 x", htonl(0x0A010203u)},
    };
    for (const auto &d : dotted) {
        memset(&c, 0, sizeof(c));
        ASSERT_TRUE(ResolveHost(d.name, 1111, &c)) << d.name;
        EXPECT_EQ(c.address, d.address) << d.name;
        ASSERT_TRUE(ResolveHost2(d.name, 1111, &a)) << d.name;
        EXPECT_EQ(a.sin_addr.s_addr, d.address) << d.name;
    }
    EXPECT_TRUE(IsDottedIPv4("10.0.0.1"));
    EXPECT_FALSE(IsDottedIPv4("localhost"));
    EXPECT_FALSE(IsDottedIPv4("1.2.3.256"));
}

TEST(LanThreads, ListenerFindsTheAnnouncerAndStops) {
    UDP listener, announcer;
    int port = FreePort();
    listener.port = (int16_t)port;
    announcer.port = (int16_t)port;
    announcer.broadcastAddress = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(listener.Init("LISTEN"));
    // A second listener on the same port cannot bind; its Free does nothing.
    UDP second;
    second.port = (int16_t)port;
    EXPECT_FALSE(second.Init("LISTEN"));
    EXPECT_EQ(UDP_Error, 7);
    second.Free();

    ASSERT_TRUE(announcer.Init("INIT"));
    char found[64] = {0};
    EXPECT_TRUE(WaitFor([&] { return listener.FoundServer(found, sizeof(found)); }));
    EXPECT_STREQ(found, "127.0.0.1");
    // The announcer's stop message ends the listener's thread.
    announcer.Free();
    EXPECT_TRUE(WaitFor([&] { return listener.stopReceived == 1; }));
    listener.Free();
}

TEST(LanThreads, RawDatagrams) {
    UDP listener;
    int port = FreePort();
    listener.port = (int16_t)port;
    ASSERT_TRUE(listener.Init("LISTEN"));
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const uint8_t other[4] = {7, 0, 0, 0}, here[4] = {12, 0, 0, 0}, stop[4] = {2, 0, 0, 0};
    sendto(sock, other, 4, 0, (sockaddr *)&to, sizeof(to));
    sendto(sock, here, 4, 0, (sockaddr *)&to, sizeof(to));
    EXPECT_TRUE(WaitFor([&] { return listener.found == 1; }));
    EXPECT_EQ(listener.stopReceived, 0);
    // Found, and still listening.
    sendto(sock, stop, 4, 0, (sockaddr *)&to, sizeof(to));
    EXPECT_TRUE(WaitFor([&] { return listener.stopReceived == 1; }));
    close(sock);
    listener.Free();
    EXPECT_FALSE(listener.ready);
}

// Host names go through the name service ("localhost" is answered by the
// hosts file, so nothing leaves this host); a name that does not resolve
// leaves the last text in place.
TEST(NetResolve, NamesLookedUp) {
    Connexion c;
    ASSERT_TRUE(ResolveHost("localhost", 2222, &c));
    EXPECT_EQ(c.address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(c.port, htons(2222));
    sockaddr_in a;
    ASSERT_TRUE(ResolveHost2("localhost", 2222, &a));
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(ResolveHost("", 2222, &c));

    struct Case {
        const char *name, *text;
    };
    const Case cases[] = {
        {"localhost", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.3"},
        {"", "10.1.2.3"},  // not found: the text of the last look-up stays
    };
    for (const Case &k : cases) {
        const char *t = IP(k.name);
        EXPECT_EQ(t, str_ipname) << k.name;
        EXPECT_STREQ(t, k.text) << k.name;
    }
    // This host's own text: its dotted address, or its name when that does
    // not resolve; the look-up leaves networking marked unused.
    const char *own = GetHostIP();
    EXPECT_EQ(own, str_ipname);
    EXPECT_GT(strlen(own), 0u);
    EXPECT_EQ(NETWORK_ACTIVE, 0);
}

// A second Init ends the running role first (its socket is free to bind
// again), and a Reset of a running object still lets Free end its thread.
TEST(LanThreads, InitAgainAndResetWhileRunning) {
    UDP listener;
    const int port = FreePort();
    listener.port = (int16_t)port;
    ASSERT_TRUE(listener.Init("LISTEN"));
    ASSERT_TRUE(listener.Init("LISTEN"));
    EXPECT_EQ(UDP_Error, 0);
    listener.Reset();
    listener.Free();
    // The port is free again.
    UDP next;
    next.port = (int16_t)port;
    EXPECT_TRUE(next.Init("LISTEN"));
    next.Free();
    EXPECT_FALSE(next.ready);
}
