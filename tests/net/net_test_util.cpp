/*
 * Gives the network tests real loopback sockets and child processes, with deadlines on the waits
 * for a peer or a child. Frames built by FrameBytes go out through Write or WriteSlowly; what
 * comes back gathers in a peer's pending bytes, from which ReadFrame cuts whole frames for
 * ReadType and, above it, Join. Closed reads the socket directly and discards what it gets, so
 * frames still wanted must be read before it. A child started by Spawn is reaped by WaitChild, and
 * its output file is read with ReadFile.
 */
#include "net_test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char **environ;

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binds to every local address, so a port held on any one of them counts as taken.
bool Bindable(int type, int port) {
    int s = socket(AF_INET, type, 0);
    sockaddr_in a = Loopback(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(s, (sockaddr *)&a, sizeof(a)) == 0;
    close(s);
    return ok;
}

}  // namespace

// Port 0 lets the kernel choose, and getsockname tells which port it chose. The socket is closed
// again before the checks, so nothing reserves the result: bind it soon. Returns 0 after 50 failed
// attempts.
int FreePort() {
    for (int attempt = 0; attempt < 50; attempt++) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        bind(s, (sockaddr *)&a, sizeof(a));
        socklen_t size = sizeof(a);
        getsockname(s, (sockaddr *)&a, &size);
        close(s);
        int port = ntohs(a.sin_port);
        if (Bindable(SOCK_STREAM, port) && Bindable(SOCK_DGRAM, port)) return port;
    }
    return 0;
}

int ListeningSocket(int port, int backlog, uint32_t address) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    a.sin_addr.s_addr = htonl(address);
    if (bind(s, (sockaddr *)&a, sizeof(a)) != 0 || listen(s, backlog) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool ConnectionTakenAt(int port, uint32_t address, int ms, std::vector<int> &sockets) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return false;
    // Kept open even when the answer is false, so that the connection goes on occupying the
    // listener's queue; closing it is left to the caller.
    sockets.push_back(sock);
    // Non-blocking, so that connect returns at once and the poll below bounds the wait by ms.
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL, 0) | O_NONBLOCK);
    sockaddr_in a = Loopback(port);
    // Already in network byte order, as LoopbackAddress returns it, hence no htonl here.
    a.sin_addr.s_addr = address;
    if (connect(sock, (sockaddr *)&a, sizeof(a)) == 0) return true;
    pollfd p{sock, POLLOUT, 0};
    return poll(&p, 1, ms) > 0;
}

// The length is at byte 0, the type at 2, eight header bytes at 4 (zeros without a header) and the
// data from 12. Two ints make a length of 8 and a frame of 20 bytes.
std::vector<uint8_t> FrameBytes(int type, const void *data, int len, const char *header) {
    std::vector<uint8_t> out(12 + (size_t)(len > 0 ? len : 0), 0);
    int16_t l = (int16_t)len, t = (int16_t)type;
    memcpy(&out[0], &l, 2);
    memcpy(&out[2], &t, 2);
    if (header) memcpy(&out[4], header, 8);
    if (data && len > 0) memcpy(&out[12], data, (size_t)len);
    return out;
}

std::vector<uint8_t> IntsFrame(int type, std::initializer_list<int32_t> ints) {
    std::vector<int32_t> v(ints);
    return FrameBytes(type, v.data(), (int)(v.size() * 4));
}

RawPeer::~RawPeer() { Close(); }

void RawPeer::Close() {
    if (sock >= 0) close(sock);
    if (listenSock >= 0) close(listenSock);
    // Resetting both makes a second Close, such as the destructor's, harmless.
    sock = listenSock = -1;
}

// For last = 2 this is 0x7F000002, that is 127.0.0.2.
uint32_t LoopbackAddress(int last) { return htonl(0x7F000000u | (uint32_t)last); }

bool RawPeer::Connect(int port, const char *from, const char *to) {
    sock = socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in own = Loopback(0);
        if (inet_pton(AF_INET, from, &own.sin_addr) != 1 || bind(sock, (sockaddr *)&own, sizeof(own)) != 0)
            return false;
    }
    sockaddr_in a = Loopback(port);
    if (to && inet_pton(AF_INET, to, &a.sin_addr) != 1) return false;
    return connect(sock, (sockaddr *)&a, sizeof(a)) == 0;
}

bool RawPeer::AcceptOn(int port, double seconds, const char *at) {
    // The listener outlives the call: a later call accepts its next connection and ignores port
    // and at.
    if (listenSock < 0) {
        listenSock = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(listenSock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in a = Loopback(port);
        if (at && inet_pton(AF_INET, at, &a.sin_addr) != 1) return false;
        if (bind(listenSock, (sockaddr *)&a, sizeof(a)) != 0 || listen(listenSock, 5) != 0) return false;
    }
    pollfd w{listenSock, POLLIN, 0};
    if (poll(&w, 1, (int)(seconds * 1000)) <= 0) return false;
    sock = accept(listenSock, nullptr, nullptr);
    return sock >= 0;
}

// Only listening here: a later AcceptOn takes the connection.
bool RawPeer::Write(const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE that would end the test program.
        ssize_t n = send(sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

bool RawPeer::WriteSlowly(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) {
        if (send(sock, &b, 1, MSG_NOSIGNAL) != 1) return false;
        usleep(300);
    }
    return true;
}

bool RawPeer::ReadFrame(Frame *f, double seconds) {
    // One deadline for the whole call, so bytes trickling in can't prolong the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Buffered bytes come first, since one recv may have brought several frames.
        while (pending.size() >= 2) {
            int16_t l;
            memcpy(&l, pending.data(), 2);
            // A keep-alive is these two bytes alone, without the rest of a frame's header.
            if (l == -666) {
                pending.erase(pending.begin(), pending.begin() + 2);
                keepAlives++;
                continue;
            }
            // An incomplete frame stays in pending: a length of 8 needs 20 bytes before it is cut
            // out.
            if (l < 0 || pending.size() < 12 + (size_t)l) break;
            f->len = l;
            memcpy(&f->type, &pending[2], 2);
            memcpy(f->header, &pending[4], 8);
            f->data.assign(pending.begin() + 12, pending.begin() + 12 + l);
            pending.erase(pending.begin(), pending.begin() + 12 + l);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd w{sock, POLLIN, 0};
        if (poll(&w, 1, (int)left.count()) <= 0) return false;
        uint8_t buffer[4096];
        ssize_t n = recv(sock, buffer, sizeof(buffer), 0);
        if (n <= 0) return false;
        pending.insert(pending.end(), buffer, buffer + n);
    }
}

// Frames of other types are dropped, and f may hold one of them when this returns false.
bool RawPeer::ReadType(int type, Frame *f, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !ReadFrame(f, left)) return false;
        if (f->type == type) return true;
    }
}

int RawPeer::Join(const char *text) {
    // Types 1 (hello) and 7 (your number) of the game protocol.
    if (!Write(FrameBytes(1, text, (int)strlen(text) + 1))) return -1;
    Frame f;
    if (!ReadType(7, &f) || f.data.size() < 8) return -1;
    int32_t number;
    memcpy(&number, f.data.data(), 4);
    return number;
}

bool RawPeer::Closed(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd w{sock, POLLIN, 0};
        if (poll(&w, 1, (int)left.count()) <= 0) return false;
        uint8_t buffer[4096];
        ssize_t n = recv(sock, buffer, sizeof(buffer), 0);
        // Both an orderly end (0) and an error such as a reset (-1) count as closed.
        if (n <= 0) return true;
    }
}

int Spawn(const std::vector<std::string> &argv, const std::string &outFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of 1, so that errors land in the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The pid must be positive, as waitpid and kill give 0 and -1 other meanings. With 0 seconds the
// child is checked once and, if still running, killed.
int WaitChild(int pid, double seconds) {
    int status = 0;
    bool done = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!done) {
        kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise remain a zombie.
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that can't be opened gives an empty string, so callers can poll for output.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The process id keeps test programs running at the same time apart.
std::string TempPath(const std::string &name) {
    return std::string(ENGINE_BINARY_DIR) + "/tests/net_" + name + "_" + std::to_string(getpid());
}
