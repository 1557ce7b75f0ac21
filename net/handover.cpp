// Departures: a client leaving (type 4), the server handing its role to
// client 1 (type 3) and telling the others where the new server is (type 5),
// and TCP::Migration, which leaves a game.
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "net/host_lookup.h"
#include "net/tcp_game.h"

namespace {

// Waits in 1-millisecond steps while the test holds, at most `seconds`.
template <class F>
void WaitWhile(F still, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (still() && std::chrono::steady_clock::now() < end) usleep(1000);
}

const char *MessageText(const PAQUET &m, char out[TCP_NAME_SIZE]) {
    int n = m.len;
    if (n <= 0) return nullptr;
    if (n > TCP_NAME_SIZE) n = TCP_NAME_SIZE;
    const char *zero = (const char *)memchr(m.data, 0, (size_t)n);
    if (!zero) return nullptr;
    memcpy(out, m.data, (size_t)(zero - m.data) + 1);
    return out;
}

}  // namespace

// Peers from `from` + 1 on move one number down over peer `from`.
void TCP::ShiftPeersDown(int from, bool names, bool ips) {
    int count = peerCount;
    if (count > TCP_MAX_LINKS) count = TCP_MAX_LINKS;
    for (int i = from; i >= 0 && i + 1 < count; i++) {
        if (names) peerNames[i] = peerNames[i + 1];
        if (ips) memcpy(peerIPs[i], peerIPs[i + 1], TCP_NAME_SIZE);
    }
}

void TCP::Migration() {
    if (!running) return;
    lossHandling = 0;
    ClearLists();
    if (isServer) {
        std::unique_lock<std::recursive_mutex> state(stateBusy);
        // No new client may reach this side while the role moves on.
        if (listenSock != TCP_NO_SOCKET) close(listenSock);
        listenSock = TCP_NO_SOCKET;
        // Peer 1 takes over: after a hand-over the links stand in the order
        // the clients linked again, so its link need not be the first.
        int first = LinkOfPeer(1);
        if (first < 0 && LinksInGame() > 0) first = 0;
        if (first >= 0) {
            char text[TCP_NAME_SIZE];
            snprintf(text, sizeof(text), "%s", peerIPs[1]);
            int len = (int)strlen(text) + 1;
            AddDatas(first, MSG_NEW_SERVER, text, nullptr, len);
            state.unlock();
            WaitWhile([this] { return !Status() && connectionCount > 0; }, 5);
            state.lock();
            first = LinkOfPeer(1);
            for (int k = 0; k < connectionCount; k++)
                if (k != first && InGame(k)) AddDatas(k, MSG_NEW_SERVER_ADDRESS, text, nullptr, len);
        }
    } else {
        std::lock_guard<std::recursive_mutex> state(stateBusy);
        int count = mesh ? (int)connectionCount : (connectionCount > 0 ? 1 : 0);
        // A server not reached yet has no game to leave.
        if (links[0].connecting) count = 0;
        for (int k = 0; k < count; k++) AddDatas(k, MSG_LEAVE, nullptr, nullptr, 0);
    }
    WaitWhile([this] { return !Status() && connectionCount > 0; }, 5);
}

void TCP::FollowNumbersDown() {
    for (int k = 0; k < connectionCount; k++) {
        if (links[k].peerNumber > 0) links[k].peerNumber--;
        if (links[k].localNumber > 0) links[k].localNumber--;
    }
}

// Link k becomes link 0; the queued messages follow their links.
void TCP::MoveLinkToFront(int k) {
    if (k <= 0 || k >= connectionCount) return;
    TCPLink moved;
    memcpy(&moved, &links[k], sizeof(TCPLink));
    memmove(&links[1], &links[0], sizeof(TCPLink) * (size_t)k);
    memcpy(&links[0], &moved, sizeof(TCPLink));
    auto follow = [k](CList1<PAQUET> &list) {
        for (CElement<PAQUET> *e = list.First; e; e = e->next) {
            int16_t &c = e->data.conn;
            if (c == k) c = 0;
            else if (c >= 0 && c < k) c++;
        }
    };
    {
        std::lock_guard<std::recursive_mutex> r(recvBusy);
        follow(recvList);
    }
    std::lock_guard<std::recursive_mutex> s(sendBusy);
    follow(sendList);
}

bool TCP::OnNewServer(const PAQUET &m) {
    char text[TCP_NAME_SIZE];
    if (!MessageText(m, text)) return Drop(m, "an unterminated text");
    myNumber = links[0].localNumber - 1;
    if (peerCount >= 2) ShiftPeersDown(1, false, true);
    RemoveLink(0);
    UpdateLists(0);
    isServer = 1;
    if (peerCount >= 2) ShiftPeersDown(1, true, false);
    if (peerCount > 0) peerCount = peerCount - 1;
    for (int i = 0; i < peerCount && i < TCP_MAX_LINKS; i++) peerNames[i].ready = 0;
    int32_t count = peerCount;
    QueueToAll(MSG_PEER_COUNT, &count, nullptr, 4, -1);
    if (!mesh) {
        allConnected = 0;
        while (connectionCount > 0) {
            int k = connectionCount - 1;
            RemoveLink(k);
            UpdateLists(k);
        }
        // The leaving server has closed its own listening socket first; a
        // few tries cover the moment it takes.
        for (int i = 0; i < 50 && !stopThread && !offline; i++) {
            if (CreateListen()) break;
            TCP_Error = 0;
            usleep(20000);
        }
        myNumber = 0;
    } else {
        FollowNumbersDown();
    }
    snprintf(peerIPs[0], TCP_NAME_SIZE, "%s", text);
    int me = myNumber;
    if (me >= 0 && me < TCP_MAX_LINKS) peerNames[me].ready = 1;
    // Clients that said so on their direct links before this word are back.
    noticeCounter = 0;
    for (int k = 0; k < connectionCount; k++) {
        if (mesh && links[k].earlyNotice) noticeCounter++;
        links[k].earlyNotice = 0;
    }
    confirmingChange = true;
    if (noticeCounter > 0) ConfirmWhenAllBack();
    if (onServerChange) onServerChange();
    AddEvent(TCP_EVENT_BECAME_SERVER);
    return true;
}

bool TCP::OnNewServerAddress(const PAQUET &m) {
    char text[TCP_NAME_SIZE];
    if (!MessageText(m, text)) return Drop(m, "an unterminated text");
    // A second try of a re-link that was lost before its answer keeps the
    // number and the tables of the first.
    bool retry = relinkNumber >= 0;
    int oldNumber = retry ? (int)relinkNumber : (int)links[0].localNumber;
    relinkNumber = -1;
    if (!retry) {
        if (peerCount >= 2) ShiftPeersDown(1, true, false);
        AddEvent(TCP_EVENT_SERVER_CHANGED);
        ShiftPeersDown(1, false, true);
    }
    RemoveLink(0);
    UpdateLists(0);
    if (!mesh) {
        allConnected = 0;
        while (connectionCount > 0) {
            int k = connectionCount - 1;
            RemoveLink(k);
            UpdateLists(k);
        }
        // The new server's text is a host name or a dotted IPv4 text,
        // resolved once here. The link is made beside the frame loop
        // (LinkUp), tried again until the window ends: the server may still
        // be opening its listening socket, or answer late. The re-identify
        // waits for the link; at the window's end it goes unsent.
        connectionCount = 1;
        Connexion probe;
        memset(&probe, 0, sizeof(probe));
        if (!offline && ResolveHost(text, (int16_t)port, &probe)) {
            const auto now = std::chrono::steady_clock::now();
            relinkEnd = now + std::chrono::seconds(reconnectSeconds);
            relinkNextTry = now;
            links[0].connecting = 1;
            relinkNumber = oldNumber;
            QueueInts(0, MSG_REIDENTIFY, -1, oldNumber - 1);
        }
    } else {
        // The direct link to peer 1, the new server, becomes the server link.
        int k = LinkOfPeer(1);
        if (k >= 0) {
            MoveLinkToFront(k);
            links[0].role = LINK_SERVER;
        }
        FollowNumbersDown();
        myNumber = oldNumber - 1;
    }
    snprintf(peerIPs[0], TCP_NAME_SIZE, "%s", text);
    if (!retry && peerCount > 0) peerCount = peerCount - 1;
    isServer = 0;
    for (PeerName &p : peerNames) p.ready = 0;
    allConnected = 0;
    noticeCounter = 1;
    return true;
}

bool TCP::OnLeave(const PAQUET &m, int source) {
    int c = m.conn;
    if (source == FROM_GONE) {
        // No link left for it: the departure is still told and the IP texts
        // move down, the counts stay.
        int u = c >= 0 && c < TCP_MAX_LINKS ? links[c].peerNumber : -1;
        if (u < 1 || u >= TCP_MAX_LINKS) return Drop(m, "no peer left to leave");
        if (isServer) AddEvent(u);
        if (u < peerCount - 1) ShiftPeersDown(u, false, true);
        return true;
    }
    int u = links[c].peerNumber;
    if (!InGame(c) || u < 0 || u >= peerCount) {
        // A connection that never joined, or a peer the game does not
        // count, goes without a trace.
        UpdateLists(c);
        RemoveLink(c);
        return true;
    }
    if (isServer) AddEvent(u);
    const bool unnamed = PeerNameUnknown(u);
    if (u < peerCount - 1) ShiftPeersDown(u, false, true);
    UpdateLists(c);
    for (int k = c; k < connectionCount; k++) {
        if (links[k].localNumber > u) links[k].localNumber--;
        if (links[k].peerNumber > u) links[k].peerNumber--;
    }
    if (u < peerCount) ShiftPeersDown(u, true, false);
    if (peerCount > 0) peerCount = peerCount - 1;
    RemoveLink(c);
    if (!isServer) {
        peerLeft = 1;
        return true;
    }
    // A client that left before it was named kept the game incomplete; with
    // the name of every client that stays known, the game is complete (no
    // name request may come to say so, and "netserver" waits for it).
    if (unnamed && !confirmingChange && !SomeNameUnknown(1)) allConnected = 1;
    // The server tells the others; a client has no say in the tables.
    if (!mesh) {
        int32_t gone = u;
        QueueToAll(MSG_PEER_GONE, &gone, nullptr, 4, -1);
    }
    int32_t count = peerCount;
    QueueToAll(MSG_PEER_COUNT, &count, nullptr, 4, -1);
    QueuePeerIPs();
    return true;
}
