// The TCP game object: set-up, tear-down, queries, the message lists, the
// link table and the log.
#include "net/tcp_game.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/host_lookup.h"

std::atomic<int32_t> TCP_Error{0};
int32_t tcp_yes = 1;

void Waiting(int ms) {
    if (ms > 0) usleep((useconds_t)ms * 1000);
}

namespace {

const char kUnknown[] = "UNKNOWN";
// The longest a send on a link may take; a peer slower than that fails it.
const int kSendSeconds = 2;
// The pause between two tries of a re-link to a new server.
const int kRelinkPauseMs = 20;

// Bytes written on an open link that its peer has not yet acknowledged.
int UnacknowledgedBytes(int sock) {
    tcp_info info;
    socklen_t size = sizeof(info);
    if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    // A link reset or closed by its peer takes nothing more.
    if (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT) return 0;
    int queued = 0;
    if (ioctl(sock, SIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

void CopyText(char *dst, size_t size, const char *src) {
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

}  // namespace

// Sends are bounded in time so that a peer that stops reading fails its
// link instead of stalling the game's thread.
void TcpLinkOptions(int sock) {
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &tcp_yes, sizeof(tcp_yes));
    timeval t{kSendSeconds, 0};
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof(t));
}

TCP::TCP()
    : port(TCP_DEFAULT_PORT), bindAddress(0), mesh(0), identified(0), allConnected(0), running(0),
      peerCount(0), maxConnections(TCP_MAX_LINKS), stopThread(0), onMessage(nullptr),
      onServerChange(nullptr), logStarted(0), listenSock(TCP_NO_SOCKET), myNumber(0),
      connectionCount(0), isServer(0), peerLeft(0), lossHandling(1), eventCount(0),
      noticeCounter(0), confirmingChange(false), offline(false), reconnectSeconds(5),
      joinSeconds(TCP_JOIN_SECONDS), relinkNumber(-1),
      droppedMessages(0) {
    memset(peerNames, 0, sizeof(peerNames));
    memset(&listenAddress, 0, sizeof(listenAddress));
    memset(links, 0, sizeof(links));
    for (TCPLink &l : links) l.sock = TCP_NO_SOCKET;
    memset(peerIPs, 0, sizeof(peerIPs));
    memset(&ownAddress, 0, sizeof(ownAddress));
    memset(hostName, 0, sizeof(hostName));
    memset(myIP, 0, sizeof(myIP));
    memset(events, 0, sizeof(events));
    Reset();
}

TCP::~TCP() {
    Free();
    for (TCPLink &l : links) {
        free(l.host);
        l.host = nullptr;
    }
}

void TCP::Reset() {
    {
        std::lock_guard<std::recursive_mutex> s(sendBusy);
        sendList.Free();
    }
    {
        std::lock_guard<std::recursive_mutex> r(recvBusy);
        recvList.Free();
    }
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    maxConnections = TCP_MAX_LINKS;
    connectionCount = 0;
    isServer = 0;
    port = TCP_DEFAULT_PORT;
    stopThread = 0;
    logStarted = 0;
    mesh = 0;
    identified = 0;
    namePending = false;
    memset(pendingName, 0, sizeof(pendingName));
    relinkNumber = -1;
    allConnected = 0;
    running = 0;
    peerLeft = 0;
    lossHandling = 1;
    for (TCPLink &l : links) {
        free(l.host);
        l.host = nullptr;
        l.sock = TCP_NO_SOCKET;
        l.errors = 0;
        l.rxLen = 0;
        l.deaf = 0;
        l.connecting = 0;
        l.role = LINK_NEW;
        l.lossNotice = 0;
        l.dropped = 0;
        l.joinBy = 0;
    }
    droppedMessages = 0;
    memset(peerNames, 0, sizeof(peerNames));
    for (int i = 0; i < TCP_MAX_LINKS; i++) peerIPs[i][0] = 0;
    memset(events, 0, sizeof(events));
    peerCount = 0;
    eventCount = 0;
    memset(hostName, 0, sizeof(hostName));
    memset(myIP, 0, sizeof(myIP));
}

void TCP::SetProtocol(int p) {
    if (p != 0 && p != 1) return;
    mesh = (uint8_t)p;
    maxConnections = TCP_MAX_LINKS;
}

bool TCP::Init(const char *host) {
    peerLeft = 0;
    {
        std::lock_guard<std::recursive_mutex> state(stateBusy);
        eventCount = 0;
    }
    TCP_Error = 0;
    allConnected = 0;
    lossHandling = 1;
    {
        std::lock_guard<std::recursive_mutex> s(sendBusy);
        sendList.Free();
    }
    {
        std::lock_guard<std::recursive_mutex> r(recvBusy);
        recvList.Free();
    }
    for (int i = 0; i < maxConnections; i++) {
        CopyText(peerNames[i].name, TCP_NAME_SIZE, kUnknown);
        peerNames[i].ready = 0;
    }
    stopThread = 0;
    identified = 0;
    namePending = false;
    relinkNumber = -1;
    noticeCounter = 0;
    confirmingChange = false;
    GetHostIP();
    bool loopback = strcmp(str_ipname, "127.0.0.1") == 0;
    bool ok;
    if (host) {
        peerCount = 0;
        myNumber = 0;
        isServer = 0;
        ok = CreateLinkToServer(host, true);
        if (ok && mesh) ok = CreateListen();
        if (!loopback) CopyText(hostName, sizeof(hostName), str_ipname);
        // The hello: this host's text with its zero byte.
        size_t n = strnlen(hostName, sizeof(hostName) - 1);
        AddDatas(0, MSG_HELLO, hostName, nullptr, (int)n + 1);
    } else {
        peerCount = 1;
        isServer = 1;
        connectionCount = 0;
        ok = CreateListen();
        myNumber = 0;
        peerNames[0].ready = 1;
        allConnected = 1;
        if (!loopback) CopyText(hostName, sizeof(hostName), str_ipname);
        CopyText(peerIPs[0], TCP_NAME_SIZE, hostName);
    }
    // Once the thread runs, only it stops the game: a link to the server
    // that fails beside the frame loop.
    if (ok && TCP_Error == 0) {
        running = 1;
        thread = std::thread([this] { ThreadProc(); });
    } else {
        ok = false;
        running = 0;
    }
    return ok;
}

void TCP::Free() {
    if (running) {
        stopThread = 1;
        if (thread.joinable()) thread.join();
        std::lock_guard<std::recursive_mutex> state(stateBusy);
        WaitForLinksToTakeTheirBytes();
        CloseAllLinks();
        if (listenSock != TCP_NO_SOCKET) close(listenSock);
        listenSock = TCP_NO_SOCKET;
        running = 0;
    } else if (thread.joinable()) {
        stopThread = 1;
        thread.join();
    }
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (!running) {
        // Sockets made by a set-up that failed half-way.
        CloseAllLinks();
        if (listenSock != TCP_NO_SOCKET) close(listenSock);
        listenSock = TCP_NO_SOCKET;
    }
    connectionCount = 0;
}

// A socket closed while bytes it received wait unread, or one that hears
// from its peer after the close, is reset, and the reset throws away what
// the kernel still held to send on it: the last messages of a game (a
// departing server's type 3 and 5, a leave), handed to the kernel just
// before, would never arrive. The links are given the time of one send to
// take them.
void TCP::WaitForLinksToTakeTheirBytes() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSendSeconds);
    for (;;) {
        bool waiting = false;
        for (const TCPLink &l : links)
            if (l.sock != TCP_NO_SOCKET && UnacknowledgedBytes(l.sock) > 0) waiting = true;
        if (!waiting || std::chrono::steady_clock::now() >= end) return;
        usleep(1000);
    }
}

void TCP::CloseAllLinks() {
    for (TCPLink &l : links) {
        free(l.host);
        l.host = nullptr;
        if (l.sock != TCP_NO_SOCKET) close(l.sock);
        l.sock = TCP_NO_SOCKET;
        l.rxLen = 0;
    }
}

// Queries.

bool TCP::Status() {
    std::lock_guard<std::recursive_mutex> s(sendBusy);
    return sendList.Length == 0;
}

bool TCP::StatusRecv() {
    std::lock_guard<std::recursive_mutex> r(recvBusy);
    return recvList.Length == 0;
}

int TCP::SendListLength() {
    std::lock_guard<std::recursive_mutex> s(sendBusy);
    return sendList.Length;
}

int TCP::RecvListLength() {
    std::lock_guard<std::recursive_mutex> r(recvBusy);
    return recvList.Length;
}

int TCP::GetConnectionNumber() {
    if (!running) return -1;
    if (isServer) return 0;
    if (!identified) return -1;
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    return links[0].localNumber;
}

int TCP::GetNumber() {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    return links[0].localNumber;
}

int TCP::GetServerNumber() {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    return isServer ? links[0].localNumber : links[0].peerNumber;
}

const char *TCP::GetServerAddress() {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (isServer) return hostName;
    return links[0].host ? links[0].host : "";
}

int TCP::GetClientNumber(const char *name) {
    if (!allConnected) return -2;
    if (!name) return -1;
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    int count = peerCount;
    for (int i = 0; i < count && i < TCP_MAX_LINKS; i++)
        if (strcmp(peerNames[i].name, name) == 0) return i;
    return -1;
}

const char *TCP::GetIPString(int n) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (n >= 0 && n < peerCount && n < TCP_MAX_LINKS) return peerIPs[n];
    return "127.0.0.1";
}

void TCP::CopyIPString(int n, char *out, size_t size) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    snprintf(out, size, "%s", GetIPString(n));
}

void TCP::CopyPeerName(int n, char *out, size_t size) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    snprintf(out, size, "%s", n >= 0 && n < TCP_MAX_LINKS ? peerNames[n].name : "");
}

int TCP::LinkPeer(int k) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    return k >= 0 && k < connectionCount ? links[k].peerNumber : -1;
}

const char *TCP::GetIPName() {
    bool was = NETWORK_ACTIVE == 0;
    if (was) NETWORK_ACTIVE = 1;
    if (gethostname(hostName, sizeof(hostName)) != 0) hostName[0] = 0;
    hostName[sizeof(hostName) - 1] = 0;
    if (was) NETWORK_ACTIVE = 0;
    return hostName;
}

const char *TCP::GetIPNameNumber() {
    NETWORK_ACTIVE = 1;
    for (int attempt = 0; attempt < 4; attempt++) {
        usleep(100);
        if (gethostname(hostName, sizeof(hostName)) != 0) hostName[0] = 0;
        hostName[sizeof(hostName) - 1] = 0;
        Connexion c;
        memset(&c, 0, sizeof(c));
        c.address = 0xFFFFFFFFu;
        ResolveHost(hostName, 6666, &c);
        memcpy(&ownAddress, &c, sizeof(ownAddress));
        const uint8_t *b = (const uint8_t *)&c.address;
        snprintf(myIP, sizeof(myIP), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        if (c.address != 0xFFFFFFFFu) break;
    }
    NETWORK_ACTIVE = 0;
    return myIP;
}

bool TCP::SetName(const char *name) {
    char header[8] = {0};
    size_t n = name ? strnlen(name, TCP_NAME_SIZE - 1) : 0;
    memcpy(header, name ? name : "", n < 8 ? n : 8);
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (isServer) {
        CopyText(peerNames[0].name, TCP_NAME_SIZE, name);
        int32_t me = myNumber;
        for (int k = 0; k < connectionCount; k++)
            if (InGame(k)) QueueInt(k, MSG_NAME, me, header);
        return true;
    }
    if (!identified) return false;
    int me = links[0].localNumber;
    if (me >= 0 && me < TCP_MAX_LINKS) CopyText(peerNames[me].name, TCP_NAME_SIZE, name);
    QueueInt(0, MSG_NAME, me, header);
    return true;
}

void TCP::SetNameWhenIdentified(const char *name) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (SetName(name)) return;
    CopyText(pendingName, TCP_NAME_SIZE, name ? name : "");
    namePending = true;
}

bool TCP::PeerNameUnknown(int i) { return i >= 0 && i < TCP_MAX_LINKS && strcmp(peerNames[i].name, kUnknown) == 0; }

bool TCP::SomeNameUnknown(int from) {
    int count = peerCount;
    for (int i = from < 0 ? 0 : from; i < count && i < TCP_MAX_LINKS; i++)
        if (strcmp(peerNames[i].name, kUnknown) == 0) return true;
    return false;
}

int TCP::TakeEvent() {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (eventCount <= 0) return -1;
    int e = events[0];
    memmove(events, events + 1, sizeof(int32_t) * (size_t)(eventCount - 1));
    eventCount--;
    return e;
}

void TCP::AddEvent(int e) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    // A full queue drops the event.
    if (eventCount >= TCP_EVENT_SLOTS) return;
    events[eventCount++] = e;
}

// List operations.

void TCP::Queue(int conn, int type, const void *data, const char *header, int len, bool first) {
    if (len < 0) len = 0;
    if (len > 1024) len = 1024;
    std::lock_guard<std::recursive_mutex> s(sendBusy);
    PAQUET *p;
    if (first) {
        sendList.Current = nullptr;
        PAQUET blank;
        memset(&blank, 0, sizeof(blank));
        sendList.InsertCurrent(blank);
        p = &sendList.Current->data;
    } else {
        p = sendList.InsertLast();
        memset(p, 0, sizeof(*p));
    }
    p->conn = (int16_t)conn;
    p->type = (int16_t)type;
    p->len = (int16_t)len;
    if (header) memcpy(p->header, header, 8);
    if (data && len) memcpy(p->data, data, (size_t)len);
}

void TCP::AddDatas(int conn, int type, const char *data, const char *header, int len) {
    Queue(conn, type, data, header, len, false);
}

void TCP::AddDatasFirst(int conn, int type, const char *data, const char *header, int len) {
    Queue(conn, type, data, header, len, true);
}

void TCP::QueueInt(int conn, int type, int32_t v, const char *header) {
    Queue(conn, type, &v, header, 4, false);
}

void TCP::QueueInts(int conn, int type, int32_t a, int32_t b) {
    int32_t v[2] = {a, b};
    Queue(conn, type, v, nullptr, 8, false);
}

// Every player's link: a connection that has not joined hears nothing of
// the game.
void TCP::QueueToAll(int type, const void *data, const char *header, int len, int exceptConn) {
    for (int k = 0; k < connectionCount; k++)
        if (k != exceptConn && InGame(k)) Queue(k, type, data, header, len, false);
}

void TCP::paquetegal(PAQUET *dst, const PAQUET *src) { memcpy(dst, src, sizeof(PAQUET)); }

void TCP::PopReceived() {
    std::lock_guard<std::recursive_mutex> r(recvBusy);
    if (recvList.Length > 0) recvList.Del(0);
}

void TCP::PopPushReceived() {
    std::lock_guard<std::recursive_mutex> r(recvBusy);
    if (recvList.Length < 2) return;
    PAQUET head = recvList.First->data;
    recvList.Del(0);
    recvList.Add(head);
}

void TCP::PopSend(PAQUET *p) {
    std::lock_guard<std::recursive_mutex> s(sendBusy);
    for (CElement<PAQUET> *e = sendList.First; e; e = e->next) {
        if (&e->data == p) {
            sendList.DelEl(e);
            return;
        }
    }
}

void TCP::WaitSendList() {
    std::lock_guard<std::recursive_mutex> s(sendBusy);
}

void TCP::WaitRecvList() {
    std::lock_guard<std::recursive_mutex> r(recvBusy);
}

PAQUET *TCP::existepaquettosend(int conn) {
    std::lock_guard<std::recursive_mutex> s(sendBusy);
    for (CElement<PAQUET> *e = sendList.First; e; e = e->next)
        if (e->data.conn == conn) return &e->data;
    return nullptr;
}

void TCP::ClearLists() {
    {
        std::lock_guard<std::recursive_mutex> s(sendBusy);
        sendList.Free();
    }
    std::lock_guard<std::recursive_mutex> r(recvBusy);
    recvList.Free();
}

// After link k left: the received messages of the links above it follow
// their link one place down, those of k itself are dropped, and so are the
// messages queued for k.
void TCP::UpdateLists(int k) {
    {
        std::lock_guard<std::recursive_mutex> r(recvBusy);
        recvList.Current = recvList.First;
        while (recvList.Current) {
            PAQUET &p = recvList.Current->data;
            if (p.conn == k) {
                recvList.DeleteAndGetNext();
                continue;
            }
            if (p.conn > k) p.conn--;
            recvList.Current = recvList.Current->next;
        }
    }
    std::lock_guard<std::recursive_mutex> s(sendBusy);
    sendList.Current = sendList.First;
    while (sendList.Current) {
        PAQUET &p = sendList.Current->data;
        if (p.conn == k) {
            sendList.DeleteAndGetNext();
            continue;
        }
        if (p.conn > k) p.conn--;
        sendList.Current = sendList.Current->next;
    }
}

// Link table.

bool TCP::CreateListen() {
    if (offline) return false;
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return false;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &tcp_yes, sizeof(tcp_yes));
    memset(&listenAddress, 0, sizeof(listenAddress));
    listenAddress.sin_family = AF_INET;
    listenAddress.sin_addr.s_addr = bindAddress ? bindAddress : htonl(INADDR_ANY);
    listenAddress.sin_port = htons((uint16_t)port);
    if (bind(sock, (sockaddr *)&listenAddress, sizeof(listenAddress)) != 0 || listen(sock, 5) != 0) {
        TCP_Error = 1;
        close(sock);
        return false;
    }
    GetIPName();
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL, 0) | O_NONBLOCK);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &tcp_yes, sizeof(tcp_yes));
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (listenSock != TCP_NO_SOCKET) close(listenSock);
    listenSock = sock;
    return true;
}

namespace {

// With nobody listening yet, a connect to a port of this machine can meet
// itself: the ephemeral port it was given is the one asked for, and TCP's
// simultaneous open links the socket to itself.
bool MetItself(int sock, const sockaddr_in &to) {
    sockaddr_in self;
    socklen_t size = sizeof(self);
    return getsockname(sock, (sockaddr *)&self, &size) == 0 && self.sin_port == to.sin_port &&
           self.sin_addr.s_addr == to.sin_addr.s_addr;
}

// Where a connect under way stands, without waiting: 1 up, 0 still under
// way, -1 failed (refused, unreachable, or met itself).
int ConnectOutcome(int sock, const sockaddr_in &to) {
    pollfd p;
    p.fd = sock;
    p.events = POLLOUT;
    p.revents = 0;
    if (poll(&p, 1, 0) <= 0) return 0;
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return error == 0 && !MetItself(sock, to) ? 1 : -1;
}

}  // namespace

// Connects link record k to host on toPort; false (TCP_Error 2 when the
// connection failed) leaves the record without a socket. Beside, a connect
// still under way leaves the record connecting for LinkUp to complete.
bool TCP::ConnectTo(const char *host, int toPort, int k, bool beside) {
    if (offline || !host) return false;
    Connexion c;
    memset(&c, 0, sizeof(c));
    if (!ResolveHost(host, (int16_t)toPort, &c)) return false;
    TCPLink &l = links[k];
    memset(&l.address, 0, sizeof(l.address));
    l.address.sin_family = AF_INET;
    l.address.sin_port = c.port;
    l.address.sin_addr.s_addr = c.address;
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return false;
    if (bindAddress) {
        sockaddr_in own;
        memset(&own, 0, sizeof(own));
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = bindAddress;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &tcp_yes, sizeof(tcp_yes));
        if (bind(sock, (sockaddr *)&own, sizeof(own)) != 0) {
            TCP_Error = 2;
            close(sock);
            l.sock = TCP_NO_SOCKET;
            return false;
        }
    }
    int flags = fcntl(sock, F_GETFL, 0);
    if (beside) fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    // The bound on sends comes once the link is made: on this system it
    // would bound the connect too, and a server may answer late.
    bool linked = connect(sock, (sockaddr *)&l.address, sizeof(l.address)) == 0;
    bool underWay = beside && !linked && errno == EINPROGRESS;
    if (linked && MetItself(sock, l.address)) linked = false;
    // A refusal this machine gives at once is known at once.
    if (underWay && ConnectOutcome(sock, l.address) < 0) underWay = false;
    if (!linked && !underWay) {
        TCP_Error = 2;
        close(sock);
        l.sock = TCP_NO_SOCKET;
        return false;
    }
    if (linked) {
        if (beside) fcntl(sock, F_SETFL, flags);
        TcpLinkOptions(sock);
    }
    GetIPName();
    free(l.host);
    l.host = (char *)calloc(TCP_HOST_SIZE, 1);
    CopyText(l.host, TCP_HOST_SIZE, host);
    l.sock = sock;
    l.errors = 0;
    l.keepAlive = 0;
    l.rxLen = 0;
    l.deaf = 0;
    l.connecting = underWay ? 1 : 0;
    l.localNumber = 0;
    l.peerNumber = 0;
    l.lossNotice = 0;
    l.dropped = 0;
    l.joinBy = 0;
    return true;
}

bool TCP::LinkUp() {
    TCPLink &l = links[0];
    if (!l.connecting) return true;
    // A re-link keeps its old number until the new server answers; the
    // first join has none.
    if (relinkNumber >= 0) return RelinkUp();
    int outcome = ConnectOutcome(l.sock, l.address);
    if (outcome == 0) return false;
    l.connecting = 0;
    if (outcome > 0) {
        fcntl(l.sock, F_SETFL, fcntl(l.sock, F_GETFL, 0) & ~O_NONBLOCK);
        TcpLinkOptions(l.sock);
        return true;
    }
    TCP_Error = 2;
    close(l.sock);
    l.sock = TCP_NO_SOCKET;
    running = 0;
    stopThread = 1;
    return false;
}

bool TCP::RelinkUp() {
    TCPLink &l = links[0];
    const auto now = std::chrono::steady_clock::now();
    const bool open = now < relinkEnd;
    if (l.sock == TCP_NO_SOCKET && open) {
        if (now < relinkNextTry) return false;
        relinkNextTry = now + std::chrono::milliseconds(kRelinkPauseMs);
        // peerIPs[0] holds the new server's text.
        bool made = CreateLinkToServer(peerIPs[0], true);
        if (made && !l.connecting) {
            TCP_Error = 0;
            return true;
        }
        l.connecting = 1;
        return false;
    }
    int outcome = l.sock == TCP_NO_SOCKET ? -1 : ConnectOutcome(l.sock, l.address);
    if (outcome > 0) {
        l.connecting = 0;
        fcntl(l.sock, F_SETFL, fcntl(l.sock, F_GETFL, 0) & ~O_NONBLOCK);
        TcpLinkOptions(l.sock);
        TCP_Error = 0;
        return true;
    }
    // A connect under way goes on until the system decides it; the window
    // ends only the new tries.
    if (outcome == 0) return false;
    if (l.sock != TCP_NO_SOCKET) close(l.sock);
    l.sock = TCP_NO_SOCKET;
    if (open) return false;
    // The window is over: no server, and the queued messages go unsent.
    l.connecting = 0;
    relinkNumber = -1;
    TCP_Error = 2;
    return true;
}

bool TCP::CreateLinkToServer(const char *host, bool beside) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    connectionCount = 1;
    if (!ConnectTo(host, port, 0, beside)) return false;
    links[0].role = LINK_SERVER;
    return true;
}

bool TCP::CreateLinkClient_Client(const char *host) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    int k = connectionCount;
    if (k >= maxConnections) return false;
    if (!ConnectTo(host, port, k)) return false;
    links[k].role = LINK_MEMBER;
    connectionCount = k + 1;
    return true;
}

void TCP::SetupLink(int k, int sock, const sockaddr_in &address, const char *host, size_t hostSize) {
    TCPLink &l = links[k];
    l.address = address;
    l.sock = sock;
    free(l.host);
    l.host = (char *)calloc(hostSize, 1);
    CopyText(l.host, hostSize, host);
    l.errors = 0;
    l.keepAlive = 0;
    l.rxLen = 0;
    l.deaf = 0;
    l.localNumber = 0;
    l.peerNumber = 0;
    l.connecting = 0;
    l.role = LINK_NEW;
    l.lossNotice = 0;
    l.dropped = 0;
    l.joinBy = 0;
    l.earlyNotice = 0;
}

// The vacated last record keeps its numbers: a leave that arrives after the
// last link has gone still names the peer that left.
void TCP::SupprConnexion(int k) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    int count = connectionCount;
    if (k < 0 || k >= count) return;
    free(links[k].host);
    links[k].host = nullptr;
    int32_t local = links[count - 1].localNumber, peer = links[count - 1].peerNumber;
    for (int i = k; i < count - 1; i++) memcpy(&links[i], &links[i + 1], sizeof(TCPLink));
    memset(&links[count - 1], 0, sizeof(TCPLink));
    links[count - 1].sock = TCP_NO_SOCKET;
    links[count - 1].localNumber = local;
    links[count - 1].peerNumber = peer;
    connectionCount = count - 1;
}

void TCP::RemoveLink(int k) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (k < 0 || k >= connectionCount) return;
    if (links[k].sock != TCP_NO_SOCKET) close(links[k].sock);
    links[k].sock = TCP_NO_SOCKET;
    SupprConnexion(k);
}

void TCP::CloseConnexionThread(int k) {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (k < 0 || k >= TCP_MAX_LINKS) return;
    free(links[k].host);
    links[k].host = nullptr;
    if (links[k].sock != TCP_NO_SOCKET) close(links[k].sock);
    links[k].sock = TCP_NO_SOCKET;
}

void TCP::CreateConnexionThread(int k) {
    if (k < 0 || k >= TCP_MAX_LINKS) return;
    links[k].errors = 0;
    links[k].keepAlive = 0;
}

void TCP::ResetAllConnexionThread() {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    for (int k = 0; k < connectionCount; k++) links[k].errors = 0;
}

void TCP::Log(const char *text, const char *detail) {
    if (!logStarted) {
        FILE *f = fopen("TCP_LOG.TXT", "w");
        if (f) fclose(f);
        logStarted = 1;
    }
    FILE *f = fopen("TCP_LOG.TXT", "a");
    if (!f) return;
    fprintf(f, "%s <%s>\n", text ? text : "", detail ? detail : "");
    fclose(f);
}

void TCP::Log(const char *text) { Log(text, ""); }
