// LAN discovery: a server announces itself by UDP broadcast on the game
// port, and a listener learns the address of the server it hears.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>

// 0 none, 6 the broadcast option was refused, 7 bind failed.
extern std::atomic<int32_t> UDP_Error;

enum {
    UDP_SERVER_HERE = 12,
    UDP_STOP = 2,
    UDP_ANNOUNCE_INTERVAL_MS = 100,
};

struct packetUDP {
    sockaddr_in destination;
    sockaddr_in source;
    uint8_t payload[4];
};

class UDP {
public:
    UDP();
    ~UDP();
    UDP(const UDP &) = delete;
    UDP &operator=(const UDP &) = delete;

    int16_t port;
    sockaddr_in listenAddress;
    int32_t listenSock;
    sockaddr_in announceAddress;
    int32_t announceSock;
    // The server's dotted IPv4 text found by a listener; complete before
    // `found` is set.
    char serverIP[512];
    std::atomic<int32_t> stopReceived;
    std::atomic<int32_t> found;
    int32_t announcer;
    std::atomic<uint8_t> ready;
    std::thread thread;
    std::atomic<int32_t> stopThread;
    packetUDP received;
    packetUDP toSend;
    // Where announcements go: 255.255.255.255 by default (network order).
    uint32_t broadcastAddress;

    void Reset();
    // "INIT" makes an announcer, anything else a listener.
    bool Init(const char *mode);
    void Free();
    void Send(packetUDP *p, int sock);
    bool Recv(packetUDP *p, int sock);
    void ThreadProc();
    // The found server text, copied out under the found flag.
    bool FoundServer(char *out, size_t size);

private:
    std::atomic<uint32_t> foundAddress;
};
