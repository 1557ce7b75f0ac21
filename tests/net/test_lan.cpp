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
