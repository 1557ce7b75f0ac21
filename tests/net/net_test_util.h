// Helpers of the network tests: free loopback ports, bounded waits, a raw
// socket peer that writes and reads frames by hand, and child processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

// A port on 127.0.0.1 that is free for TCP and UDP right now.
int FreePort();
// 127.0.0.last in network byte order: players on this host each take one.
uint32_t LoopbackAddress(int last);

// A TCP socket listening on the port of an address (host byte order) with
// that backlog; -1 when the port is taken.
int ListeningSocket(int port, int backlog, uint32_t address);

// Starts a connection to port at an address (network byte order); true when
// the kernel took it within ms, false when it stays unanswered. The socket
// goes into sockets.
bool ConnectionTakenAt(int port, uint32_t address, int ms, std::vector<int> &sockets);

// Polls the test every millisecond for at most `seconds`.
template <class F>
bool WaitFor(F test, double seconds = 5.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!test()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        usleep(1000);
    }
    return true;
}

struct Frame {
    int16_t len;
    int16_t type;
    char header[8];
    std::vector<uint8_t> data;
};

// Bytes of one frame as the protocol writes it.
std::vector<uint8_t> FrameBytes(int type, const void *data, int len, const char *header = nullptr);
std::vector<uint8_t> IntsFrame(int type, std::initializer_list<int32_t> ints);

// A socket on 127.0.0.1 driven by the test.
struct RawPeer {
    int sock = -1;
    std::vector<uint8_t> pending;
    ~RawPeer();
    // To 127.0.0.1, or to the address `to`; from 127.0.0.1, or from another
    // loopback address when from is given.
    bool Connect(int port, const char *from = nullptr, const char *to = nullptr);
    // Listens on 127.0.0.1:port (or at:port) and accepts one connection
    // within seconds.
    bool AcceptOn(int port, double seconds = 5.0, const char *at = nullptr);
    bool Write(const std::vector<uint8_t> &bytes);
    // Writes one byte at a time.
    bool WriteSlowly(const std::vector<uint8_t> &bytes);
    // The next frame, keep-alives skipped; false when none came in time.
    bool ReadFrame(Frame *f, double seconds = 5.0);
    // Reads frames until one of this type arrives.
    bool ReadType(int type, Frame *f, double seconds = 5.0);
    // Says hello as a client would (its text, no port) and reads the number
    // the server gives it; -1 when none came.
    int Join(const char *text = "127.0.0.1");
    // True when the other side closed the connection within seconds.
    bool Closed(double seconds = 5.0);
    void Close();
    int listenSock = -1;
    // Keep-alives read so far: each one the other side sends marks a
    // further turn of its game's thread.
    int keepAlives = 0;
};

// Starts a program with its output into a file; the pid.
int Spawn(const std::vector<std::string> &argv, const std::string &outFile);
// Waits at most seconds for the child; its exit status, or -1 (then killed).
int WaitChild(int pid, double seconds);
std::string ReadFile(const std::string &path);
std::string TempPath(const std::string &name);
