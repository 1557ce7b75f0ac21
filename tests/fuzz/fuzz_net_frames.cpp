// Byte streams fed to the game's frame reader and message handlers through
// the socket-free seam: an offline game (server or client by the first
// byte) with a few links, some perhaps not joined yet, receives the rest in
// chunks and handles what arrived after each one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/tcp_game.h"

namespace {

bool Take(RecvData *r) { return r->len % 3 != 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    TCP t;
    t.offline = true;
    t.reconnectSeconds = 0;
    t.onMessage = Take;
    t.isServer = data[0] & 1;
    t.mesh = (data[0] >> 1) & 1;
    int links = 1 + (data[0] >> 2) % 4;
    t.connectionCount = links;
    // The last links may be connections that have not joined yet.
    int strangers = (data[1] >> 6) % links;
    for (int k = 0; k < links; k++) {
        t.links[k].peerNumber = t.isServer ? k + 1 : (k == 0 ? 0 : k + 1);
        t.links[k].localNumber = t.isServer ? 0 : 1;
        t.links[k].role = k >= links - strangers ? LINK_NEW : !t.isServer && k == 0 ? LINK_SERVER : LINK_MEMBER;
    }
    t.peerCount = links + 1;
    for (int i = 0; i < TCP_MAX_LINKS; i++) strcpy(t.peerNames[i].name, "UNKNOWN");
    int chunk = 1 + data[1] % 64;
    size_t at = 2;
    while (at < size) {
        size_t n = size - at < (size_t)chunk ? size - at : (size_t)chunk;
        int conn = t.connectionCount > 0 ? (int)(at % (size_t)t.connectionCount) : 0;
        if (!t.FeedBytes(conn, data + at, n)) t.ErrorManage(conn, true);
        t.HandleReceived();
        at += n;
    }
    return 0;
}
