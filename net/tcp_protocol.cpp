// The game protocol: the input/output thread, the framing of messages on a
// link, the keep-alive, the send operations and the handlers of the control
// and data messages (the hand-over messages 3, 4 and 5 are in handover.cpp).
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <vector>

#include "net/host_lookup.h"
#include "net/tcp_game.h"

namespace {

// Peer-table records carried by a type 12 message: a count, then records.
// A whole table of 63 peers would not fit in one message, so it comes in
// parts of what fits.
struct PeerRecord {
    char ip[16];
    int32_t number;
};
static_assert(sizeof(PeerRecord) == 20, "peer record layout");
enum { PEER_RECORDS_PER_MESSAGE = (TCP_MAX_DATA - 4) / (int)sizeof(PeerRecord) };

int32_t IntAt(const PAQUET &m, int i) {
    int32_t v;
    memcpy(&v, m.data + 4 * i, 4);
    return v;
}

bool PeerNumberOk(int n) { return n >= 0 && n < TCP_MAX_LINKS; }

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A text at data[offset..len) that ends within both the message and a peer
// entry; null when it does not.
const char *TextAt(const PAQUET &m, int offset) {
    int room = m.len - offset;
    if (room <= 0) return nullptr;
    if (room > TCP_NAME_SIZE) room = TCP_NAME_SIZE;
    if (!memchr(m.data + offset, 0, (size_t)room)) return nullptr;
    return m.data + offset;
}

// Writes every byte or fails.
bool SendAll(int sock, const void *data, size_t n) {
    const char *p = (const char *)data;
    while (n > 0) {
        ssize_t sent = send(sock, p, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        p += sent;
        n -= (size_t)sent;
    }
    return true;
}

// Bytes link l still needs for the message or keep-alive it has begun: the
// length first, then the rest of the frame that length gives.
size_t FrameBytesMissing(const TCPLink &l) {
    if (l.rxLen < 2) return (size_t)(2 - l.rxLen);
    int16_t v;
    memcpy(&v, l.rx, 2);
    if (v < 0 || v > TCP_MAX_DATA) return 0;
    return (size_t)(TCP_HEADER_BYTES + v - l.rxLen);
}

}  // namespace

void TCP::ThreadProc() {
    while (!stopThread) {
        usleep(1000);
        if (stopThread) break;
        Cycle();
    }
}

void TCP::Cycle() {
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    // The game starts once its link to the server is up.
    if (!LinkUp()) return;
    SendingPass();
    if (isServer || mesh) {
        AcceptOne();
        DropUnjoined();
    }
    if (!isServer) ClientDuties();
    for (int k = 0; k < connectionCount; k++) GetPaquet(k);
    HandleReceived();
}

void TCP::SendingPass() {
    std::vector<int> failed;
    {
        std::lock_guard<std::recursive_mutex> s(sendBusy);
        int count = connectionCount;
        // Messages for links that do not exist or have no socket go unsent.
        sendList.Current = sendList.First;
        while (sendList.Current) {
            int c = sendList.Current->data.conn;
            if (c < 0 || c >= count || links[c].sock == TCP_NO_SOCKET) sendList.DeleteAndGetNext();
            else sendList.Current = sendList.Current->next;
        }
        while (sendList.Length > 0) {
            int before = sendList.Length;
            for (int k = 0; k < count; k++) {
                PAQUET *p = existepaquettosend(k);
                if (!p) continue;
                if (!SendPaquet(k, p)) failed.push_back(k);
            }
            if (sendList.Length >= before) break;
        }
    }
    for (int k : failed) LinkLost(k);
}

bool TCP::SendPaquet(int conn, PAQUET *m) {
    bool ok = true;
    if (conn >= 0 && conn < TCP_MAX_LINKS && links[conn].sock != TCP_NO_SOCKET && !offline) {
        int n = m->len;
        if (n < 0) n = 0;
        if (n > 1024) n = 1024;
        // The wire form starts at the length field.
        ok = SendAll(links[conn].sock, &m->len, (size_t)n + TCP_HEADER_BYTES);
    }
    PopSend(m);
    if (!ok) {
        // The link's other messages go too.
        std::lock_guard<std::recursive_mutex> s(sendBusy);
        sendList.Current = sendList.First;
        while (sendList.Current) {
            if (sendList.Current->data.conn == conn) sendList.DeleteAndGetNext();
            else sendList.Current = sendList.Current->next;
        }
    }
    return ok;
}

void TCP::AcceptOne() {
    if (listenSock == TCP_NO_SOCKET) return;
    sockaddr_in from;
    socklen_t size = sizeof(from);
    int sock = accept(listenSock, (sockaddr *)&from, &size);
    if (sock < 0) return;
    int k = connectionCount;
    if (k + 1 >= maxConnections) {
        close(sock);
        return;
    }
    TcpLinkOptions(sock);
    char text[64];
    if (!inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text))) text[0] = 0;
    SetupLink(k, sock, from, text, 64);
    links[k].joinBy = NowMs() + (int64_t)joinSeconds * 1000;
    // A connection is not a player until it joins: it takes no peer's IP
    // text and leaves the game complete (its hello does both).
    if (k + 1 >= peerCount) snprintf(peerIPs[k + 1], TCP_NAME_SIZE, "%s", text);
    connectionCount = k + 1;
}

// A connection that holds a link without joining would keep it for as long
// as it stays open, and the links are few (a full table closes every new
// connection at once, real players among them): past its time it goes as
// one that closed before joining goes, without a trace in the game. What it
// sent is read first: on a busy machine the reading may lag behind.
void TCP::DropUnjoined() {
    const int64_t now = NowMs();
    for (int k = connectionCount - 1; k >= 0; k--) {
        const TCPLink &l = links[k];
        if (l.role != LINK_NEW || l.joinBy == 0 || now < l.joinBy) continue;
        int waiting = 0;
        if (l.sock != TCP_NO_SOCKET && ioctl(l.sock, FIONREAD, &waiting) == 0 && waiting > 0) continue;
        UpdateLists(k);
        RemoveLink(k);
    }
}

void TCP::ClientDuties() {
    int count = peerCount;
    if (count > TCP_MAX_LINKS) count = TCP_MAX_LINKS;
    // a. Name request while some name is unknown.
    if (count > 0) {
        if (SomeNameUnknown()) {
            bool queued = false;
            {
                std::lock_guard<std::recursive_mutex> s(sendBusy);
                for (CElement<PAQUET> *e = sendList.First; e; e = e->next)
                    if (e->data.type == MSG_NAME_REQUEST) queued = true;
            }
            if (!queued) Queue(0, MSG_NAME_REQUEST, nullptr, nullptr, 0, false);
        }
    }
    // b. Ready notice once the game is complete and no ready flag is set.
    bool anyReady = false;
    for (int i = 0; i < count; i++)
        if (peerNames[i].ready) anyReady = true;
    if ((!anyReady || count == 0) && allConnected) {
        int me = links[0].localNumber;
        if (PeerNumberOk(me)) peerNames[me].ready = 1;
        QueueInt(0, MSG_READY, me);
    }
    // c. Connected notice after a server change.
    if (noticeCounter > 0 && !allConnected) {
        if (noticeCounter == 1) {
            usleep(1000);
            Queue(0, MSG_CONNECTED, nullptr, nullptr, 0, false);
        }
        noticeCounter = 0;
    }
}

bool TCP::ValidConnexion(int conn) {
    TCPLink &l = links[conn];
    if (l.sock == TCP_NO_SOCKET) return true;
    int before = l.keepAlive--;
    if (before > 1) return true;
    int16_t ka = TCP_KEEPALIVE;
    l.keepAlive = TCP_KEEPALIVE_POLLS;
    return SendAll(l.sock, &ka, 2);
}

bool TCP::GetPaquet(int conn) {
    if (conn < 0 || conn >= TCP_MAX_LINKS) return true;
    TCPLink &l = links[conn];
    if (l.sock == TCP_NO_SOCKET) return true;
    if (!ValidConnexion(conn)) {
        // A peer that closed after its last messages: they are read first,
        // a message a poll, and the link is lost once nothing waits. A peer
        // that takes nothing (the keep-alive timed out) is lost at once.
        const bool closed = errno == EPIPE || errno == ECONNRESET;
        int waiting = 0;
        if (!closed || l.deaf || ioctl(l.sock, FIONREAD, &waiting) != 0 || waiting <= 0) {
            LinkLost(conn);
            return true;
        }
    }
    // A deaf link's bytes stay unread: the peer's sends fill the link and
    // stall as they would before any reader. Its keep-alives still go out,
    // so a peer that closes is still lost when they can no longer be sent.
    if (l.deaf) return true;
    // One message, or one keep-alive, per poll (its length first, then the
    // rest of its frame): what follows it on the link waits for the next
    // poll, after this cycle's handling and the next cycle's duties.
    for (bool first = true;; first = false) {
        int waiting = 0;
        if (ioctl(l.sock, FIONREAD, &waiting) != 0) waiting = 0;
        if (waiting <= 0) {
            // Nothing waiting: a closed peer reads as end of stream.
            char b;
            if (first && recv(l.sock, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0) LinkLost(conn);
            return true;
        }
        size_t want = FrameBytesMissing(l);
        if (want == 0) return true;
        if ((size_t)waiting < want) want = (size_t)waiting;
        uint8_t buffer[TCP_HEADER_BYTES + TCP_MAX_DATA];
        ssize_t got = recv(l.sock, buffer, want, MSG_DONTWAIT);
        if (got == 0) {
            LinkLost(conn);
            return true;
        }
        if (got < 0) return true;
        heard++;
        if (!FeedBytes(conn, buffer, (size_t)got)) {
            LinkLost(conn);
            return true;
        }
        // Taken whole, a length never read, or a frame whose bytes have not
        // all come yet: the poll ends.
        if (l.rxLen == 0 || l.deaf || (size_t)got < want) return true;
    }
}

bool TCP::FeedBytes(int conn, const uint8_t *data, size_t n) {
    if (conn < 0 || conn >= TCP_MAX_LINKS) return false;
    TCPLink &l = links[conn];
    if (l.deaf) return true;
    const size_t capacity = sizeof(l.rx);
    size_t used = 0;
    while (used < n) {
        size_t room = capacity - (size_t)l.rxLen;
        size_t take = n - used < room ? n - used : room;
        if (take == 0) {
            // A frame larger than the buffer: never whole, so the link is lost.
            l.rxLen = 0;
            return false;
        }
        memcpy(l.rx + l.rxLen, data + used, take);
        l.rxLen += (int32_t)take;
        used += take;
        int pos = 0;
        while (l.rxLen - pos >= 2) {
            int16_t v;
            memcpy(&v, l.rx + pos, 2);
            if (v == TCP_KEEPALIVE) {
                pos += 2;
                continue;
            }
            if (v < 0 || v > TCP_MAX_DATA) {
                l.rxLen = 0;
                l.deaf = 1;
                return true;
            }
            int whole = TCP_HEADER_BYTES + v;
            if (l.rxLen - pos < whole) break;
            PAQUET p;
            memset(&p, 0, sizeof(p));
            p.conn = (int16_t)conn;
            p.len = v;
            memcpy(&p.type, l.rx + pos + 2, 2);
            memcpy(p.header, l.rx + pos + 4, 8);
            memcpy(p.data, l.rx + pos + TCP_HEADER_BYTES, (size_t)v);
            {
                std::lock_guard<std::recursive_mutex> r(recvBusy);
                recvList.Add(p);
            }
            l.errors = 0;
            pos += whole;
        }
        if (pos > 0) {
            memmove(l.rx, l.rx + pos, (size_t)(l.rxLen - pos));
            l.rxLen -= pos;
        }
    }
    return true;
}

// The first failure of a link starts the loss handling; later ones only
// count.
void TCP::LinkLost(int conn) {
    if (conn < 0 || conn >= TCP_MAX_LINKS) return;
    if (links[conn].errors == 0 && lossHandling) {
        {
            std::lock_guard<std::recursive_mutex> s(sendBusy);
            sendList.Current = sendList.First;
            while (sendList.Current) {
                if (sendList.Current->data.conn == conn) sendList.DeleteAndGetNext();
                else sendList.Current = sendList.Current->next;
            }
        }
        ErrorManage(conn, true);
    }
    links[conn].errors++;
}

void TCP::ErrorManage(int conn, bool lost) {
    {
        std::lock_guard<std::recursive_mutex> r(recvBusy);
        recvList.Current = recvList.First;
        while (recvList.Current) {
            if (recvList.Current->data.conn == conn) recvList.DeleteAndGetNext();
            else recvList.Current = recvList.Current->next;
        }
    }
    // A connection that never joined goes in mesh games too.
    bool stranger = conn < connectionCount && !InGame(conn);
    if (!lost || (mesh && !stranger)) return;
    PAQUET p;
    memset(&p, 0, sizeof(p));
    p.conn = (int16_t)conn;
    if (isServer || stranger) {
        p.type = MSG_LEAVE;
    } else {
        // A re-link lost before the new server answered goes back to that
        // server (peer 0 now); otherwise peer 1 takes over.
        bool relinking = relinkNumber >= 0;
        p.type = !relinking && links[0].localNumber == 1 ? MSG_NEW_SERVER : MSG_NEW_SERVER_ADDRESS;
        const char *next = relinking ? peerIPs[0] : peerIPs[1];
        size_t n = strnlen(next, TCP_NAME_SIZE - 1);
        memcpy(p.data, next, n);
        p.data[n] = 0;
        p.len = (int16_t)(n + 1);
    }
    {
        std::lock_guard<std::recursive_mutex> r(recvBusy);
        recvList.Add(p);
    }
    links[conn].lossNotice = 1;
    // The link is done with: its socket is closed and no longer recorded.
    if (links[conn].sock != TCP_NO_SOCKET) close(links[conn].sock);
    links[conn].sock = TCP_NO_SOCKET;
    links[conn].rxLen = 0;
}

void TCP::HandleReceived() {
    std::lock_guard<std::recursive_mutex> r(recvBusy);
    while (recvList.Length > 0 && !stopThread) {
        PAQUET m = recvList.First->data;
        recvList.Del(0);
        if (m.type < 1 || m.type > 20) {
            Drop(m, "no such message type");
            continue;
        }
        if (!Handle(m)) {
            // Refused: offered again in a later cycle, after the others.
            recvList.Add(m);
            break;
        }
    }
}

bool TCP::Deliver(const PAQUET &m, int offset) {
    int len = m.len - offset;
    if (len <= 0) return true;
    RecvData *r = new RecvData;
    r->header = const_cast<char *>(m.header);
    memcpy(r->data, m.data + offset, (size_t)len);
    r->len = len;
    r->sender = m.conn >= 0 && m.conn < connectionCount ? links[m.conn].peerNumber : -1;
    bool consumed = onMessage ? onMessage(r) : true;
    delete r;
    return consumed;
}

int TCP::LinkOfPeer(int peer) {
    for (int k = 0; k < connectionCount; k++)
        if (InGame(k) && links[k].peerNumber == peer) return k;
    return -1;
}

int TCP::LinksInGame() {
    int n = 0;
    for (int k = 0; k < connectionCount; k++) n += InGame(k);
    return n;
}

void TCP::QueuePeerIPs() {
    int count = peerCount;
    for (int m = 0; m < count && m < TCP_MAX_LINKS; m++) {
        char data[4 + TCP_NAME_SIZE];
        int32_t n = m;
        memcpy(data, &n, 4);
        size_t len = strnlen(peerIPs[m], TCP_NAME_SIZE - 1);
        memcpy(data + 4, peerIPs[m], len);
        data[4 + len] = 0;
        QueueToAll(MSG_PEER_IP, data, nullptr, (int)len + 5, -1);
    }
}

// The clients already in the game, in messages of at most
// PEER_RECORDS_PER_MESSAGE records.
void TCP::QueuePeerTable(int conn) {
    PeerRecord records[TCP_MAX_LINKS];
    int n = 0;
    for (int j = 0; j < connectionCount && j < TCP_MAX_LINKS; j++) {
        if (j == conn || !InGame(j)) continue;
        PeerRecord &r = records[n++];
        memset(&r, 0, sizeof(r));
        snprintf(r.ip, sizeof(r.ip), "%s", links[j].host ? links[j].host : "");
        r.number = links[j].peerNumber;
    }
    int at = 0;
    do {
        int32_t chunk = n - at < PEER_RECORDS_PER_MESSAGE ? n - at : PEER_RECORDS_PER_MESSAGE;
        char data[TCP_MAX_DATA];
        memcpy(data, &chunk, 4);
        memcpy(data + 4, records + at, sizeof(PeerRecord) * (size_t)chunk);
        Queue(conn, MSG_PEER_TABLE, data, nullptr, 4 + (int)sizeof(PeerRecord) * chunk, false);
        at += chunk;
    } while (at < n);
}

bool TCP::OnHello(const PAQUET &m) {
    int c = m.conn;
    int h = peerCount;
    if (!PeerNumberOk(h)) return Drop(m, "the game is full");
    links[c].role = LINK_MEMBER;
    links[c].peerNumber = h;
    links[c].localNumber = myNumber;
    snprintf(peerIPs[h], TCP_NAME_SIZE, "%s", links[c].host ? links[c].host : "");
    allConnected = 0;
    QueueInts(c, MSG_YOUR_NUMBER, h, myNumber);
    peerNames[h].ready = 1;
    int32_t next = h + 1;
    QueueToAll(MSG_PEER_COUNT, &next, nullptr, 4, -1);
    if (mesh) QueuePeerTable(c);
    peerCount = next;
    QueuePeerIPs();
    return true;
}

bool TCP::OnPeerTable(const PAQUET &m) {
    if (m.len < 4) return Drop(m, "too short");
    int32_t n = IntAt(m, 0);
    if (n < 0 || n > PEER_RECORDS_PER_MESSAGE || 4 + n * (int)sizeof(PeerRecord) > m.len)
        return Drop(m, "a count outside the message");
    int me = links[0].localNumber;
    for (int j = 0; j < n; j++) {
        PeerRecord r;
        memcpy(&r, m.data + 4 + j * sizeof(PeerRecord), sizeof(r));
        if (!memchr(r.ip, 0, sizeof(r.ip)) || !PeerNumberOk(r.number)) continue;
        if (connectionCount >= maxConnections) break;
        if (!CreateLinkClient_Client(r.ip)) continue;
        int k = connectionCount - 1;
        links[k].peerNumber = r.number;
        links[k].localNumber = me;
        QueueInts(k, MSG_REIDENTIFY, r.number, me);
    }
    if (PeerNumberOk(me)) peerNames[me].ready = 1;
    return true;
}

namespace {

// The sources each message type is taken from, in star and in mesh games.
struct Sources {
    uint8_t star, mesh;
};
const Sources kExpected[MSG_PEER_IP + 1] = {
    {0, 0},
    /* 1 hello */ {FROM_NEW_CLIENT, FROM_NEW_CLIENT},
    /* 2 data via server */ {FROM_CLIENT | FROM_SERVER, 0},
    /* 3 you are the new server */ {FROM_SERVER | FROM_SELF, FROM_SERVER},
    /* 4 leave */ {FROM_CLIENT | FROM_SELF | FROM_GONE, FROM_CLIENT | FROM_PEER | FROM_SELF | FROM_GONE},
    /* 5 new server address */ {FROM_SERVER | FROM_SELF, FROM_SERVER},
    /* 6 re-identify */ {FROM_NEW_CLIENT, FROM_NEW_PEER},
    /* 7 your number */ {FROM_SERVER, FROM_SERVER | FROM_PEER},
    /* 8 name */ {FROM_CLIENT | FROM_SERVER, FROM_CLIENT | FROM_SERVER},
    /* 9 peer count */ {FROM_SERVER, FROM_SERVER},
    /* 10 name request */ {FROM_CLIENT, FROM_CLIENT},
    /* 11 relay to one */ {FROM_CLIENT, 0},
    /* 12 peer table */ {0, FROM_SERVER},
    /* 13 direct data */ {0, FROM_CLIENT | FROM_SERVER | FROM_PEER},
    /* 14 all connected */ {FROM_SERVER, FROM_SERVER},
    /* 15 ready */ {FROM_CLIENT | FROM_SERVER, FROM_CLIENT | FROM_SERVER},
    /* 16 peer gone */ {FROM_SERVER, FROM_SERVER},
    /* 17 connected */ {FROM_CLIENT, FROM_CLIENT | FROM_PEER},
    /* 18 all but one */ {FROM_CLIENT, 0},
    /* 19 data delivered */ {FROM_CLIENT | FROM_SERVER, 0},
    /* 20 peer IP */ {FROM_SERVER, FROM_SERVER},
};

const char *SourceText(int source) {
    switch (source) {
    case FROM_SELF: return "this side's notice of a lost link";
    case FROM_GONE: return "a link that has gone";
    case FROM_NEW_CLIENT: return "a connection that has not joined the game";
    case FROM_NEW_PEER: return "a peer link not yet identified";
    case FROM_CLIENT: return "a client";
    case FROM_SERVER: return "the server";
    default: return "a peer";
    }
}

}  // namespace

int TCP::SourceOf(const PAQUET &m) {
    int c = m.conn;
    if (c < 0 || c >= connectionCount) return FROM_GONE;
    const TCPLink &l = links[c];
    if (l.lossNotice) return FROM_SELF;
    if (l.role == LINK_SERVER) return isServer ? FROM_PEER : FROM_SERVER;
    if (l.role == LINK_NEW) return isServer ? FROM_NEW_CLIENT : FROM_NEW_PEER;
    return isServer ? FROM_CLIENT : FROM_PEER;
}

bool TCP::Drop(const PAQUET &m, const char *why) {
    droppedMessages++;
    int c = m.conn;
    int32_t reported = 0;
    if (c >= 0 && c < TCP_MAX_LINKS) reported = links[c].dropped++;
    if (reported < TCP_DROP_NOTICES)
        fprintf(stderr, "network: a type %d message on link %d dropped: %s\n", m.type, c, why);
    else if (reported == TCP_DROP_NOTICES)
        fprintf(stderr, "network: link %d keeps sending what it may not; its messages are dropped unreported\n", c);
    return true;
}

// Every client that has linked again has said so. A client may link again
// after that: the count goes on, so that its notice completes its game too,
// until every client the game counts is back.
void TCP::ConfirmWhenAllBack() {
    int members = LinksInGame();
    if (noticeCounter < members) return;
    usleep(1000);
    QueueToAll(MSG_ALL_CONNECTED, nullptr, nullptr, 0, -1);
    usleep(1000);
    if (members + 1 >= peerCount) {
        noticeCounter = 0;
        confirmingChange = false;
    }
}

bool TCP::Handle(const PAQUET &m) {
    int c = m.conn;
    int source = SourceOf(m);
    if (!((mesh ? kExpected[m.type].mesh : kExpected[m.type].star) & source)) {
        char why[96];
        snprintf(why, sizeof(why), "not expected from %s", SourceText(source));
        return Drop(m, why);
    }
    int32_t i0 = m.len >= 4 ? IntAt(m, 0) : 0;
    int32_t i1 = m.len >= 8 ? IntAt(m, 1) : 0;
    const char *outside = "values outside the game's tables";
    switch (m.type) {
    case MSG_HELLO:
        return OnHello(m);
    case MSG_DATA_VIA_SERVER: {
        // Relayed once, when this side takes it: a refused message comes
        // back in a later cycle and must not be relayed again.
        bool taken = Deliver(m, 0);
        if (taken && isServer) QueueToAll(MSG_DATA_DELIVERED, m.data, m.header, m.len, c);
        return taken;
    }
    case MSG_NEW_SERVER:
        // The leaving server hands its role to peer 1 alone.
        if (source == FROM_SERVER && links[0].localNumber != 1) return Drop(m, "only peer 1 takes over the server");
        return OnNewServer(m);
    case MSG_LEAVE:
        return OnLeave(m, source);
    case MSG_NEW_SERVER_ADDRESS:
        if (source == FROM_SERVER && links[0].localNumber == 1) return Drop(m, "peer 1 takes over the server itself");
        return OnNewServerAddress(m);
    case MSG_REIDENTIFY: {
        if (m.len < 8 || !PeerNumberOk(i1)) return Drop(m, outside);
        if (isServer) {
            // A client re-linking after a hand-over: a number the game
            // counts and no link stands for.
            if (i0 != -1 || i1 < 1 || i1 >= peerCount || LinkOfPeer(i1) >= 0)
                return Drop(m, "a number that is not free in the game");
        } else if (!(i0 == -1 || i0 == myNumber) || i1 < 1 || i1 == myNumber || LinkOfPeer(i1) >= 0) {
            return Drop(m, "a number that is not free in the game");
        }
        int local = i0 == -1 ? (int)myNumber : i0;
        links[c].role = LINK_MEMBER;
        links[c].localNumber = local;
        links[c].peerNumber = i1;
        if (isServer) snprintf(peerIPs[i1], TCP_NAME_SIZE, "%s", links[c].host ? links[c].host : "");
        QueueInts(c, MSG_YOUR_NUMBER, i1, local);
        peerNames[i1].ready = 1;
        return true;
    }
    case MSG_YOUR_NUMBER:
        // The numbers are those of the link the answer came on; the server
        // link (0) also gives this side its number.
        if (m.len < 8 || !PeerNumberOk(i0) || !PeerNumberOk(i1)) return Drop(m, outside);
        links[c].localNumber = i0;
        links[c].peerNumber = i1;
        if (c == 0) {
            myNumber = i0;
            identified = 1;
            relinkNumber = -1;
            if (namePending.exchange(false)) SetName(pendingName);
        }
        return true;
    case MSG_NAME: {
        if (m.len < 4 || !PeerNumberOk(i0)) return Drop(m, outside);
        if (source == FROM_CLIENT && i0 != links[c].peerNumber) return Drop(m, "a client names only itself");
        size_t n = strnlen(m.header, 8);
        memcpy(peerNames[i0].name, m.header, n);
        peerNames[i0].name[n] = 0;
        peerNames[i0].ready = 1;
        if (isServer) QueueToAll(MSG_NAME, &i0, m.header, 4, c);
        return true;
    }
    case MSG_PEER_COUNT:
        if (m.len < 4 || i0 < 0 || i0 > TCP_MAX_LINKS) return Drop(m, outside);
        peerCount = i0;
        allConnected = 0;
        return true;
    case MSG_NAME_REQUEST: {
        if (SomeNameUnknown()) return true;
        for (int l = 0; l < connectionCount; l++) {
            if (l == c || !InGame(l)) continue;
            int32_t n = links[l].peerNumber;
            if (!PeerNumberOk(n)) continue;
            char header[8] = {0};
            memcpy(header, peerNames[n].name, strnlen(peerNames[n].name, 8));
            QueueInt(c, MSG_NAME, n, header);
        }
        char header[8] = {0};
        memcpy(header, peerNames[0].name, strnlen(peerNames[0].name, 8));
        QueueInt(c, MSG_NAME, myNumber, header);
        QueueToAll(MSG_ALL_CONNECTED, nullptr, nullptr, 0, -1);
        QueuePeerIPs();
        allConnected = 1;
        return true;
    }
    case MSG_RELAY_TO_ONE: {
        if (m.len < 4) return Drop(m, "too short");
        int k = LinkOfPeer(i0);
        if (k >= 0) Queue(k, MSG_DATA_DELIVERED, m.data + 4, m.header, m.len - 4, false);
        return true;
    }
    case MSG_PEER_TABLE:
        return OnPeerTable(m);
    case MSG_DIRECT_DATA:
    case MSG_DATA_DELIVERED:
        return Deliver(m, 0);
    case MSG_ALL_CONNECTED:
        allConnected = 1;
        noticeCounter = 0;
        return true;
    case MSG_READY:
        if (m.len < 4 || !PeerNumberOk(i0)) return Drop(m, outside);
        if (source == FROM_CLIENT && i0 != links[c].peerNumber) return Drop(m, "a client is ready only for itself");
        peerNames[i0].ready = 1;
        if (isServer) {
            QueueToAll(MSG_READY, &i0, nullptr, 4, c);
            QueueInt(c, MSG_READY, myNumber);
        }
        return true;
    case MSG_PEER_GONE: {
        if (m.len < 4 || !(i0 == -1 || PeerNumberOk(i0))) return Drop(m, outside);
        if (i0 == -1) return true;
        snprintf(peerNames[i0].name, TCP_NAME_SIZE, "Disabled");
        int count = peerCount;
        if (count > TCP_MAX_LINKS) count = TCP_MAX_LINKS;
        // Peers i0 + 1 up to the count move one place down: the last place
        // takes the entry just past the count.
        for (int i = i0; i < count && i + 1 < TCP_MAX_LINKS; i++) peerNames[i] = peerNames[i + 1];
        return true;
    }
    case MSG_CONNECTED: {
        // In a mesh game a client linked again to peer 1 says so on its
        // direct link, which may bring it before the leaving server's word
        // on the server link that peer 1 takes over (read a message a poll,
        // after the leaving server has closed it and a keep-alive has found
        // it lost): counted from then.
        if (source == FROM_PEER) {
            const TCPLink &server = links[0];
            bool handOverComing =
                server.role == LINK_SERVER && server.localNumber == 1 && server.sock != TCP_NO_SOCKET;
            if (!handOverComing || links[c].earlyNotice) return Drop(m, "not expected from a peer");
            links[c].earlyNotice = 1;
            return true;
        }
        if (!confirmingChange) return Drop(m, "no server change to confirm");
        noticeCounter++;
        ConfirmWhenAllBack();
        return true;
    }
    case MSG_ALL_BUT_ONE: {
        if (m.len < 4) return Drop(m, "too short");
        bool taken = i0 == 0 || Deliver(m, 4);
        // To every player but the excluded one and the sender.
        if (taken)
            for (int k = 0; k < connectionCount; k++)
                if (k != c && InGame(k) && links[k].peerNumber != i0)
                    Queue(k, MSG_DATA_DELIVERED, m.data + 4, m.header, m.len - 4, false);
        return taken;
    }
    case MSG_PEER_IP: {
        if (m.len < 5 || !PeerNumberOk(i0)) return Drop(m, outside);
        const char *text = TextAt(m, 4);
        if (!text) return Drop(m, "an unterminated text");
        snprintf(peerIPs[i0], TCP_NAME_SIZE, "%s", text);
        return true;
    }
    default:
        return true;
    }
}

// Send operations.

void TCP::SendToAll(const char *data, const char *header, int len) {
    if (!running) return;
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    QueueToAll(mesh ? MSG_DIRECT_DATA : MSG_DATA_VIA_SERVER, data, header, len, -1);
}

void TCP::SendToAll_First(const char *data, const char *header, int len) {
    if (!running) return;
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    for (int k = connectionCount - 1; k >= 0; k--)
        if (InGame(k)) Queue(k, mesh ? MSG_DIRECT_DATA : MSG_DATA_VIA_SERVER, data, header, len, true);
}

void TCP::SendToAllExcept(int peer, const char *data, const char *header, int len) {
    if (!running) return;
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (mesh || isServer) {
        int type = mesh ? MSG_DIRECT_DATA : MSG_DATA_DELIVERED;
        for (int k = 0; k < connectionCount; k++)
            if (InGame(k) && links[k].peerNumber != peer) Queue(k, type, data, header, len, false);
        return;
    }
    if (len < 0 || len > 1020) return;
    char buffer[1024];
    int32_t p = peer;
    memcpy(buffer, &p, 4);
    if (data && len) memcpy(buffer + 4, data, (size_t)len);
    Queue(0, MSG_ALL_BUT_ONE, buffer, header, len + 4, false);
}

void TCP::SendTo(int peer, const char *data, const char *header, int len) {
    if (!running) return;
    std::lock_guard<std::recursive_mutex> state(stateBusy);
    if (mesh || isServer) {
        int k = LinkOfPeer(peer);
        if (k >= 0) Queue(k, mesh ? MSG_DIRECT_DATA : MSG_DATA_DELIVERED, data, header, len, false);
        return;
    }
    if (peer == 0) {
        Queue(0, MSG_DATA_DELIVERED, data, header, len, false);
        return;
    }
    if (len < 0 || len > 1020) return;
    char buffer[1024];
    int32_t p = peer;
    memcpy(buffer, &p, 4);
    if (data && len) memcpy(buffer + 4, data, (size_t)len);
    Queue(0, MSG_RELAY_TO_ONE, buffer, header, len + 4, false);
}
