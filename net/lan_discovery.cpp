// LAN discovery over UDP: 4-byte datagrams on the game port.
#include "net/lan_discovery.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "net/tcp_game.h"

// Runs one of two roles over a UDP socket: an announcer that keeps broadcasting a 4-byte datagram,
// or a listener that notes the address such a datagram came from. Init ends any earlier role,
// opens the socket and starts ThreadProc, which loops until stopThread is set. Results reach other
// threads through atomics: the listener stores foundAddress before found, and FoundServer reads
// them in the opposite order. Free joins the thread before it closes the socket, and an announcer
// then broadcasts UDP_STOP, which ends a listener's loop.
std::atomic<int32_t> UDP_Error{0};

UDP::UDP()
    : port(TCP_DEFAULT_PORT), listenSock(-1), announceSock(-1), stopReceived(0), found(0), announcer(0),
      ready(0), stopThread(0), broadcastAddress(0xFFFFFFFFu), foundAddress(0) {
    memset(&listenAddress, 0, sizeof(listenAddress));
    memset(&announceAddress, 0, sizeof(announceAddress));
    memset(serverIP, 0, sizeof(serverIP));
    memset(&received, 0, sizeof(received));
    memset(&toSend, 0, sizeof(toSend));
    Reset();
}

UDP::~UDP() { Free(); }

// Clears only the flags; sockets and a running thread stay as they are, and Free deals with them
// later.
void UDP::Reset() {
    stopThread = 0;
    ready = 0;
    UDP_Error = 0;
}

bool UDP::Init(const char *mode) {
    // A second Init first ends the running role: its thread and socket.
    Free();
    stopThread = 0;
    UDP_Error = 0;
    found = 0;
    ready = 0;
    stopReceived = 0;
    if (mode && strcmp(mode, "INIT") == 0) {
        announcer = 1;
        int sock = socket(AF_INET, SOCK_DGRAM, 0);
        if (sock >= 0) {
            // Without this option the system refuses a send to 255.255.255.255.
            if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &tcp_yes, sizeof(tcp_yes)) != 0) {
                UDP_Error = 6;
                close(sock);
            } else {
                announceSock = sock;
                memset(&toSend, 0, sizeof(toSend));
                toSend.payload[0] = UDP_SERVER_HERE;
                toSend.destination.sin_family = AF_INET;
                // Already in network order, so only the port is converted. Both are read here, so
                // a change to either takes effect at the next Init.
                toSend.destination.sin_addr.s_addr = broadcastAddress;
                toSend.destination.sin_port = htons((uint16_t)port);
                ready = 1;
            }
        }
    } else {
        announcer = 0;
        int sock = socket(AF_INET, SOCK_DGRAM, 0);
        if (sock >= 0) {
            memset(&listenAddress, 0, sizeof(listenAddress));
            listenAddress.sin_family = AF_INET;
            listenAddress.sin_addr.s_addr = htonl(INADDR_ANY);
            listenAddress.sin_port = htons((uint16_t)port);
            if (bind(sock, (sockaddr *)&listenAddress, sizeof(listenAddress)) != 0) {
                UDP_Error = 7;
                close(sock);
            } else {
                listenSock = sock;
                ready = 1;
            }
        }
    }
    if (ready && UDP_Error == 0) thread = std::thread([this] { ThreadProc(); });
    // When socket() itself fails this is false while UDP_Error stays 0.
    return ready != 0;
}

void UDP::Send(packetUDP *p, int sock) {
    sendto(sock, p->payload, 4, MSG_NOSIGNAL, (sockaddr *)&p->destination, sizeof(p->destination));
}

bool UDP::Recv(packetUDP *p, int sock) {
    socklen_t size = sizeof(p->source);
    // Does not block if the datagram poll reported is gone. Bytes past the fourth are cut off, and
    // an empty datagram counts as nothing received.
    ssize_t got = recvfrom(sock, p->payload, 4, MSG_DONTWAIT, (sockaddr *)&p->source, &size);
    return got > 0;
}

void UDP::ThreadProc() {
    auto next = std::chrono::steady_clock::now();
    while (!stopThread) {
        if (announcer) {
            // At most one announcement per interval.
            auto now = std::chrono::steady_clock::now();
            if (now >= next) {
                Send(&toSend, announceSock);
                // With the 10 ms sleep below, announcements go out roughly every 100 to 110 ms,
                // the first at once.
                next = now + std::chrono::milliseconds(UDP_ANNOUNCE_INTERVAL_MS);
            }
            usleep(10000);
            continue;
        }
        pollfd w{listenSock, POLLIN, 0};
        // The 20 ms limit lets a silent listener notice stopThread, so the join in Free stays
        // short.
        if (poll(&w, 1, 20) <= 0) continue;
        received.payload[0] = 0;
        if (!Recv(&received, listenSock)) continue;
        if (received.payload[0] == UDP_SERVER_HERE) {
            const uint8_t *b = (const uint8_t *)&received.source.sin_addr.s_addr;
            // The text is written before the flag; FoundServer reads the
            // address word, so no text is read while being written.
            foundAddress = received.source.sin_addr.s_addr;
            snprintf(serverIP, sizeof(serverIP), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
            found = 1;
        } else if (received.payload[0] == UDP_STOP) {
            // Only the loop ends here; ready stays 1, so Free still joins the thread and closes
            // the socket.
            stopReceived = 1;
            stopThread = 1;
        }
    }
}

bool UDP::FoundServer(char *out, size_t size) {
    if (!found) return false;
    uint32_t a = foundAddress;
    const uint8_t *b = (const uint8_t *)&a;
    snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return true;
}

void UDP::Free() {
    if (!ready) {
        // After a Reset of a running object the thread still runs and holds
        // its socket: it is stopped rather than waited for forever.
        if (thread.joinable()) {
            stopThread = 1;
            thread.join();
        }
        for (int32_t *sock : {&announceSock, &listenSock})
            if (*sock >= 0) {
                close(*sock);
                *sock = -1;
            }
        return;
    }
    if (announcer) {
        stopThread = 1;
        if (thread.joinable()) thread.join();
        // Changed only after the join, because ThreadProc sends this same packet.
        toSend.payload[0] = UDP_STOP;
        Send(&toSend, announceSock);
        close(announceSock);
        announceSock = -1;
    } else {
        stopThread = 1;
        if (thread.joinable()) thread.join();
        close(listenSock);
        listenSock = -1;
    }
    announcer = 0;
    ready = 0;
}
