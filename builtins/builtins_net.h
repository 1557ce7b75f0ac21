// The script layer of networking: one game at a time (`snet`), script
// values exchanged as 256-byte messages, and the received messages waiting
// in `list_pok` until a script takes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "mesh/clist.h"
#include "net/tcp_game.h"

struct Variable;
struct Fonction;

enum {
    SNET_MESSAGE_BYTES = 256,
    SNET_TAG_BYTES = 16,
    SNET_VALUE_OFFSET = 24,
    SNET_VALUE_BYTES = 232,
    // Message kinds.
    SNET_INT = 0, SNET_FLOAT = 1, SNET_INT_ARRAY = 2, SNET_FLOAT_ARRAY = 3, SNET_TEXT = 4,
    SNET_STRUCTS = 5, SNET_NOT_TEXT = -1,
    // Received messages kept for the scripts at most; the oldest go first.
    SNET_MAX_WAITING = 4096,
    // Dropped script messages reported per game before the rest go unreported.
    SNET_DROP_NOTICES = 8,
    // A frame's time at the player's rate: the longest "netconnect" waits on
    // a server that says nothing; the join goes on beside the frames.
    SNET_JOIN_SILENCE_MS = 20,
};

// One received script message.
struct pok {
    char m[SNET_MESSAGE_BYTES];
};

extern TCP *snet;
extern std::atomic<int32_t> TAG_SNET;
extern char sNETWORKNAME[64];
extern int32_t protocole_tcp_script;
extern CList<pok> list_pok;
extern std::mutex list_pok_busy;
extern float accelerator;
// Seconds "netconnect" waits for a join that never completes.
extern int32_t NetConnectTimeoutSeconds;
// Set, the games the scripts start make no link at all: "netserver" and
// "netconnect" fail at once and a script finds no peer (the player's
// --offline, and the tests that want a player on its own).
extern std::atomic<bool> NetOffline;
// Received script messages dropped in this game: not script messages, or
// pushed out of a full list_pok.
extern std::atomic<int32_t> SnetDropped;

bool SNET_NewMessageIncoming(RecvData *r);
void SNET_MigrationDeServeur();
// Leaves the game (handing the server role over when this side serves) and
// releases it.
void TCP_NET_close();
// Releases the game without leaving it first: its links close as when the
// process ends, and the peers see them lost.
void TCP_NET_release();
// Sleeps n seconds.
void WAIT_ms(int n);

// The message kind of a script variable.
int SnetKind(const Variable *v);
// Builds the 256-byte message of the variable (nb elements of an array or
// of structures) under tag; false when nothing can be built.
bool SnetBuildMessage(Fonction *f, const Variable *v, const char *tag, int nb, char out[SNET_MESSAGE_BYTES]);
// Copies the value of a message into the variable, within what both hold.
void SnetCopyInto(Fonction *f, Variable *v, const char m[SNET_MESSAGE_BYTES]);
