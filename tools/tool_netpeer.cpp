// netpeer: runs one peer of a network game from a command file, one command
// a line, and prints "ok LINE" after each command that holds, or
// "FAIL LINE: why" and exits with 1. Every wait is bounded by its seconds.
//
//   netpeer FILE
//
// Commands:
//   server PORT | client PORT HOST     start the game (HOST a host name or dotted IPv4 text)
//   name TEXT                          SetName, retried until it holds
//   wait-identified S | wait-complete S
//   wait-peers N S                     peerCount reaches N
//   wait-links N S                     the link table holds N links
//   wait-number N S                    this side's number becomes N
//   wait-event E S                     the game event E arrives
//   expect-server 0|1 | expect-link-peer K N (link K leads to peer N)
//   send TEXT | wait-data TEXT S       data to every peer / data received
//   send-script TAG | wait-script TAG S
//                                      a script message (the int 1) tagged TAG
//                                      to every peer / one tagged TAG received
//   wait-sent S                        the send list is empty
//   sleep MS | migrate | free | hold S (sleeps, to be killed)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "builtins/builtins_net.h"
#include "net/tcp_game.h"

namespace {

// A script message's tag follows its kind and its count.
const int kTagOffset = 8;

std::mutex received_lock;
std::set<std::string> received;
// Tags of the script messages received.
std::set<std::string> scriptTags;
std::set<int> events;

bool OnMessage(RecvData *r) {
    std::lock_guard<std::mutex> lock(received_lock);
    received.insert(std::string(r->data, strnlen(r->data, (size_t)r->len)));
    if (r->len == SNET_MESSAGE_BYTES)
        scriptTags.insert(std::string(r->data + kTagOffset, strnlen(r->data + kTagOffset, SNET_TAG_BYTES)));
    return true;
}

// Sends the int 1 tagged `tag` to every peer, as a script's "netsend" does.
void SendScriptMessage(TCP *game, const char *tag) {
    char m[SNET_MESSAGE_BYTES];
    memset(m, 0, sizeof(m));
    const int32_t kind = SNET_INT, count = 1, value = 1;
    memcpy(m, &kind, 4);
    memcpy(m + 4, &count, 4);
    memcpy(m + kTagOffset, tag, strnlen(tag, SNET_TAG_BYTES - 1));
    memcpy(m + SNET_VALUE_OFFSET, &value, 4);
    char header[8] = {0};
    memcpy(header, sNETWORKNAME, strnlen(sNETWORKNAME, sizeof(header)));
    game->SendToAll(m, header, SNET_MESSAGE_BYTES);
}

template <class F>
bool Within(int seconds, F test) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!test()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        usleep(2000);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: netpeer FILE\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "r");
    if (!f) {
        fprintf(stderr, "netpeer: cannot read %s\n", argv[1]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    TCP *game = new TCP();
    game->onMessage = OnMessage;
    char line[512];
    int status = 0;
    while (status == 0 && fgets(line, sizeof(line), f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!line[0] || line[0] == '#') continue;
        char cmd[64] = {0}, a[256] = {0}, b[256] = {0};
        int n = sscanf(line, "%63s %255s %255s", cmd, a, b);
        if (n < 1) continue;
        int ia = atoi(a), ib = atoi(b);
        bool ok = true;
        std::string why;
        std::string c = cmd;
        if (c == "server" || c == "client") {
            game->port = ia;
            ok = game->Init(c == "server" ? nullptr : b);
        } else if (c == "name") {
            ok = Within(10, [&] { return game->SetName(a); });
        } else if (c == "wait-identified") {
            ok = Within(ia, [&] { return game->identified != 0; });
        } else if (c == "wait-complete") {
            ok = Within(ia, [&] { return game->allConnected != 0; });
        } else if (c == "wait-peers") {
            ok = Within(ib, [&] { return game->peerCount == ia; });
            why = "peers " + std::to_string(game->peerCount.load());
        } else if (c == "wait-links") {
            ok = Within(ib, [&] { return game->connectionCount == ia; });
            why = "links " + std::to_string(game->connectionCount.load());
        } else if (c == "wait-number") {
            ok = Within(ib, [&] { return game->identified && game->GetConnectionNumber() == ia; });
            why = "number " + std::to_string(game->GetConnectionNumber());
        } else if (c == "wait-event") {
            ok = Within(ib, [&] {
                for (int e = game->TakeEvent(); e != -1; e = game->TakeEvent()) events.insert(e);
                return events.count(ia) > 0;
            });
        } else if (c == "expect-link-peer") {
            ok = game->LinkPeer(ia) == ib;
            why = "peer " + std::to_string(game->LinkPeer(ia));
        } else if (c == "expect-server") {
            ok = game->isServer == ia;
        } else if (c == "send") {
            game->SendToAll(a, "NETPEER", (int)strlen(a) + 1);
        } else if (c == "wait-data") {
            ok = Within(ib, [&] {
                std::lock_guard<std::mutex> lock(received_lock);
                return received.count(a) > 0;
            });
        } else if (c == "send-script") {
            SendScriptMessage(game, a);
        } else if (c == "wait-script") {
            ok = Within(ib, [&] {
                std::lock_guard<std::mutex> lock(received_lock);
                return scriptTags.count(a) > 0;
            });
        } else if (c == "wait-sent") {
            ok = Within(ia, [&] { return game->Status(); });
            why = "queued " + std::to_string(game->SendListLength());
        } else if (c == "sleep") {
            usleep((useconds_t)ia * 1000);
        } else if (c == "migrate") {
            game->Migration();
        } else if (c == "free") {
            game->Free();
        } else if (c == "hold") {
            sleep((unsigned)ia);
        } else {
            ok = false;
            why = "unknown command";
        }
        if (ok) {
            printf("ok %s\n", line);
        } else {
            printf("FAIL %s: %s\n", line, why.c_str());
            status = 1;
        }
    }
    fclose(f);
    game->Free();
    delete game;
    return status;
}
