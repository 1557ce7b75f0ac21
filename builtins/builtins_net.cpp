// The network built-ins and the script messages.
#include "builtins/builtins_net.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "net/host_lookup.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "script/host_helpers.h"
#include "script/script_strings.h"
#include "script/script_types.h"

TCP *snet = nullptr;
std::atomic<int32_t> TAG_SNET{0};
char sNETWORKNAME[64] = "SNET";
int32_t protocole_tcp_script = 0;
CList<pok> list_pok;
std::mutex list_pok_busy;
float accelerator = 0.0f;
int32_t NetConnectTimeoutSeconds = 30;
std::atomic<bool> NetOffline{false};
std::atomic<int32_t> SnetDropped{0};

namespace {

enum { POLL_MS = 5 };

void Sleep(int ms) { usleep((useconds_t)ms * 1000); }

Variable *NamedVariable(const char *name) {
    if (!function_in_execution || !name) return nullptr;
    return function_in_execution->QuelleVar(name);
}

// Elements an int or float array holds.
int ArrayElements(const Variable *v) {
    int n = v->size > 0 ? v->size : 0;
    return v->dim2 > 1 ? n * v->dim2 : n;
}

// Bytes of one structure of the variable's type; 0 when unknown.
int StructBytes(Fonction *f, const Variable *v) {
    if (!f || !f->structures || !f->nstructures || v->struct_type < 0 || v->struct_type >= *f->nstructures)
        return 0;
    return f->structures[v->struct_type].byte_size;
}

// Bytes a text variable's buffer holds; -1 when it does not say.
long TextCapacity(const Variable *v) {
    if (!v->string_value) return 0;
    if (v->size == 1 && v->initial_bytes > 0) return v->initial_bytes;
    if (v->size > 1) return v->size;
    return -1;
}

// Puts n bytes into a text variable, terminated, within its buffer; a
// variable whose buffer size is unknown gets a buffer of its own.
void StoreText(Variable *v, const char *bytes, int n) {
    if (n < 0) n = 0;
    long cap = TextCapacity(v);
    if (cap < 0 || !v->string_value) {
        char *copy = NewTextStorage((size_t)n + 1);
        memcpy(copy, bytes, (size_t)n);
        if (v->size > 0 && v->string_value) free(v->string_value);
        v->string_value = copy;
        v->size = (int16_t)(n + 1);
        v->initial_bytes = 0;
        v->bound = n + 1;
        return;
    }
    if (cap == 0) return;
    int m = n < cap - 1 ? n : (int)cap - 1;
    memmove(v->string_value, bytes, (size_t)m);
    v->string_value[m] = 0;
}

// Copies n received bytes over the start of a text variable's text, within
// its buffer: the rest of the text stays, and the zero a whole text carries
// ends it there. A buffer left without a zero keeps its last byte as one.
void OverlayText(Variable *v, const char *bytes, int n) {
    if (n < 0) n = 0;
    long cap = TextCapacity(v);
    if (cap < 0 || !v->string_value) {
        size_t old = v->string_value ? strlen(v->string_value) : 0;
        size_t total = old > (size_t)n ? old : (size_t)n;
        char *copy = NewTextStorage(total + 1);
        if (old) memcpy(copy, v->string_value, old);
        memcpy(copy, bytes, (size_t)n);
        copy[total] = 0;
        if (v->size > 0 && v->string_value) free(v->string_value);
        v->string_value = copy;
        v->size = (int16_t)(total + 1);
        v->initial_bytes = 0;
        v->bound = (int32_t)total + 1;
        return;
    }
    if (cap == 0) return;
    int m = n < cap ? n : (int)cap;
    memmove(v->string_value, bytes, (size_t)m);
    if (!memchr(v->string_value, 0, (size_t)cap)) v->string_value[cap - 1] = 0;
}

void Header(char header[8]) {
    memset(header, 0, 8);
    memcpy(header, sNETWORKNAME, strnlen(sNETWORKNAME, 8));
}

// Waits, polling, while the test holds; false when the time ran out.
template <class F>
bool WaitWhile(F still, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (still()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Sleep(POLL_MS);
    }
    return true;
}

int StartGame(int port, const char *host) {
    TCP_NET_close();
    // A player kept on its own starts no game: the script sees no link.
    if (NetOffline) return 0;
    accelerator = 0.0f;
    TAG_SNET = 1;
    snet = new TCP();
    snet->port = port;
    TCP_UDP_Startup();
    snet->onMessage = SNET_NewMessageIncoming;
    snet->onServerChange = SNET_MigrationDeServeur;
    snet->SetProtocol(protocole_tcp_script);
    if (!snet->Init(host)) return 0;
    // Named, then complete. A join waits for its server only while the
    // server is heard from: one that never accepts, or accepts and stays
    // silent, costs the frame loop one frame, and the game goes on joining
    // beside it. A join that never completes gives up in time.
    int limit = host ? NetConnectTimeoutSeconds : 3600 * 24 * 365;
    auto now = std::chrono::steady_clock::now();
    auto end = now + std::chrono::seconds(limit);
    auto silentEnd = now + std::chrono::milliseconds(SNET_JOIN_SILENCE_MS);
    int32_t heard = snet->heard;
    auto waiting = [&] {
        now = std::chrono::steady_clock::now();
        if (snet->heard != heard) {
            heard = snet->heard;
            silentEnd = now + std::chrono::milliseconds(SNET_JOIN_SILENCE_MS);
        }
        return snet->running && now < end && (!host || now < silentEnd);
    };
    while (!snet->SetName(sNETWORKNAME)) {
        if (!waiting()) {
            // Named once its server answers.
            if (snet->running) snet->SetNameWhenIdentified(sNETWORKNAME);
            return 0;
        }
        Sleep(POLL_MS);
    }
    while (!snet->AllClientsConnected()) {
        if (!waiting()) return 0;
        Sleep(POLL_MS);
    }
    return 0;
}

int Send(int peer, bool toAll, const char *tag, Variable *v, int nb) {
    if (TAG_SNET != 1 || !snet || !v) return 0;
    char m[SNET_MESSAGE_BYTES];
    if (!SnetBuildMessage(function_in_execution, v, tag, nb, m)) return 0;
    char header[8];
    Header(header);
    if (toAll) snet->SendToAll(m, header, SNET_MESSAGE_BYTES);
    else snet->SendTo(peer, m, header, SNET_MESSAGE_BYTES);
    return 0;
}

void Tag(char out[SNET_TAG_BYTES], const char *name) {
    memset(out, 0, SNET_TAG_BYTES);
    if (name) memcpy(out, name, strnlen(name, SNET_TAG_BYTES - 1));
}

// Takes the oldest message of that kind and tag into the variable.
int Receive(const char *name, Variable *v, int kind) {
    if (TAG_SNET != 1 || !snet || !v) return -1;
    char tag[SNET_TAG_BYTES];
    Tag(tag, name);
    pok taken;
    {
        std::lock_guard<std::mutex> lock(list_pok_busy);
        pok *p = list_pok.GetFirst();
        while (p) {
            int32_t k;
            memcpy(&k, p->m, 4);
            if (k == kind && strncmp(p->m + 8, tag, SNET_TAG_BYTES) == 0) break;
            p = list_pok.GetNext();
        }
        if (!p) return -1;
        taken = *p;
        list_pok.DeleteAndGetNext();
    }
    SnetCopyInto(function_in_execution, v, taken.m);
    return 0;
}

}  // namespace

int SnetKind(const Variable *v) {
    switch (v->kind) {
    case VAR_INT: return SNET_INT;
    case VAR_FLOAT: return SNET_FLOAT;
    case VAR_STRING: return SNET_TEXT;
    case VAR_INT_ARRAY: return SNET_INT_ARRAY;
    case VAR_FLOAT_ARRAY: return SNET_FLOAT_ARRAY;
    case VAR_STRUCT: return SNET_STRUCTS;
    default: return SNET_INT;
    }
}

bool SnetBuildMessage(Fonction *f, const Variable *v, const char *tag, int nb, char out[SNET_MESSAGE_BYTES]) {
    memset(out, 0, SNET_MESSAGE_BYTES);
    Tag(out + 8, tag);
    char *value = out + SNET_VALUE_OFFSET;
    int32_t kind = SnetKind(v);
    int32_t count = 1;
    switch (v->kind) {
    case VAR_FLOAT: memcpy(value, &v->float_value, 4); break;
    case VAR_INT_ARRAY:
    case VAR_FLOAT_ARRAY: {
        const void *storage = v->kind == VAR_INT_ARRAY ? (const void *)v->int_storage : (const void *)v->float_storage;
        count = nb < 0 ? 0 : nb;
        if (count > ArrayElements(v)) count = ArrayElements(v);
        if (count > SNET_VALUE_BYTES / 4) count = SNET_VALUE_BYTES / 4;
        if (!storage) count = 0;
        if (count) memcpy(value, storage, (size_t)count * 4);
        break;
    }
    case VAR_STRING: {
        const char *text = v->string_value ? v->string_value : "";
        long cap = TextCapacity(v);
        size_t limit = SNET_VALUE_BYTES - 1;
        if (cap > 0 && (size_t)cap - 1 < limit) limit = (size_t)cap - 1;
        size_t n = strnlen(text, limit);
        memcpy(value, text, n);
        count = (int32_t)n + 1;
        break;
    }
    case VAR_STRUCT: {
        int bytes = StructBytes(f, v);
        count = nb < 0 ? 0 : nb;
        if (count > v->initial_bytes) count = v->initial_bytes;
        if (bytes <= 0 || !v->int_storage) count = 0;
        else if (count * bytes > SNET_VALUE_BYTES) count = SNET_VALUE_BYTES / bytes;
        if (count) memcpy(value, v->int_storage, (size_t)count * (size_t)bytes);
        break;
    }
    default: memcpy(value, &v->int_value, 4); break;
    }
    memcpy(out, &kind, 4);
    memcpy(out + 4, &count, 4);
    return true;
}

void SnetCopyInto(Fonction *f, Variable *v, const char m[SNET_MESSAGE_BYTES]) {
    int32_t count;
    memcpy(&count, m + 4, 4);
    const char *value = m + SNET_VALUE_OFFSET;
    if (count < 0) count = 0;
    switch (v->kind) {
    case VAR_FLOAT: memcpy(&v->float_value, value, 4); break;
    case VAR_INT_ARRAY:
    case VAR_FLOAT_ARRAY: {
        void *storage = v->kind == VAR_INT_ARRAY ? (void *)v->int_storage : (void *)v->float_storage;
        int n = count;
        if (n > SNET_VALUE_BYTES / 4) n = SNET_VALUE_BYTES / 4;
        if (n > ArrayElements(v)) n = ArrayElements(v);
        if (storage && n > 0) memcpy(storage, value, (size_t)n * 4);
        break;
    }
    case VAR_STRING: {
        // The count includes the zero byte of a whole text.
        OverlayText(v, value, count < SNET_VALUE_BYTES ? count : SNET_VALUE_BYTES);
        break;
    }
    case VAR_STRUCT: {
        int bytes = StructBytes(f, v);
        if (bytes <= 0 || !v->int_storage) break;
        long n = (long)count * bytes;
        if (n > SNET_VALUE_BYTES) n = SNET_VALUE_BYTES / bytes * bytes;
        long room = (long)(v->initial_bytes > 0 ? v->initial_bytes : 0) * bytes;
        if (n > room) n = room;
        if (n > 0) memcpy(v->int_storage, value, (size_t)n);
        break;
    }
    default: memcpy(&v->int_value, value, 4); break;
    }
}

namespace {

void SnetDrop(const char *why, int sender) {
    int32_t n = SnetDropped++;
    if (n < SNET_DROP_NOTICES) fprintf(stderr, "network: a script message from peer %d dropped: %s\n", sender, why);
    else if (n == SNET_DROP_NOTICES) fprintf(stderr, "network: further dropped script messages go unreported\n");
}

// Why a received message is no script message; null when it is one.
const char *NotAScriptMessage(const RecvData *r) {
    if (r->len != SNET_MESSAGE_BYTES) return "not 256 bytes long";
    int32_t kind, count;
    memcpy(&kind, r->data, 4);
    memcpy(&count, r->data + 4, 4);
    if (kind < SNET_NOT_TEXT || kind > SNET_STRUCTS) return "no such kind of value";
    if (count < 0 || count > SNET_VALUE_BYTES) return "a count that cannot fit in the value";
    return nullptr;
}

}  // namespace

// Every message is consumed: one that is no script message goes with a
// word, and a full list loses its oldest message.
bool SNET_NewMessageIncoming(RecvData *r) {
    if (const char *why = NotAScriptMessage(r)) {
        SnetDrop(why, r->sender);
        return true;
    }
    pok p;
    memcpy(p.m, r->data, SNET_MESSAGE_BYTES);
    p.m[8 + SNET_TAG_BYTES - 1] = 0;
    std::lock_guard<std::mutex> lock(list_pok_busy);
    if (list_pok.Length >= SNET_MAX_WAITING) {
        list_pok.Del(0);
        SnetDrop("no script took the oldest waiting message", r->sender);
    }
    list_pok.Add(p);
    return true;
}

void SNET_MigrationDeServeur() {}

void TCP_NET_close() {
    if (snet) snet->Migration();
    TCP_NET_release();
}

void TCP_NET_release() {
    if (snet) {
        TAG_SNET = 0;
        snet->Free();
        delete snet;
        snet = nullptr;
        TCP_UDP_Cleanup();
    }
    std::lock_guard<std::mutex> lock(list_pok_busy);
    list_pok.Free();
    SnetDropped = 0;
}

void WAIT_ms(int n) {
    if (n > 0) sleep((unsigned)n);
}

// Built-ins.

int script_server(Variable *params) { return StartGame(params[0].int_value, nullptr); }

int script_client(Variable *params) {
    const char *name = params[1].string_value ? params[1].string_value : "";
    return StartGame(params[0].int_value, name);
}

int script_protocol(Variable *params) {
    int p = params[0].int_value;
    if (p == 0 || p == 1) protocole_tcp_script = p;
    return 0;
}

int script_netname(Variable *params) {
    if (snet && params[0].string_value)
        snprintf(sNETWORKNAME, sizeof(sNETWORKNAME), "%s", params[0].string_value);
    return 0;
}

int script_send(Variable *params) {
    return Send(0, true, params[0].string_value, NamedVariable(params[1].string_value), params[2].int_value);
}

int script_sendto(Variable *params) {
    return Send(params[0].int_value, false, params[1].string_value, NamedVariable(params[2].string_value),
                params[3].int_value);
}

int script_send_str(Variable *params) {
    if (TAG_SNET != 1 || !snet) return 0;
    Variable *v = NamedVariable(params[1].string_value);
    if (!v) return 0;
    char m[SNET_MESSAGE_BYTES];
    memset(m, 0, sizeof(m));
    Tag(m + 8, params[0].string_value);
    int32_t kind = SNET_NOT_TEXT, count = 0;
    if (v->kind == VAR_STRING && v->string_value) {
        kind = SNET_TEXT;
        int nb = params[2].int_value;
        if (nb < 0) nb = 0;
        long n = (long)nb + 1;
        if (n > SNET_VALUE_BYTES) n = SNET_VALUE_BYTES;
        // Never past the text's own buffer.
        long cap = TextCapacity(v);
        if (cap < 0) cap = (long)strlen(v->string_value) + 1;
        if (n > cap) n = cap;
        memcpy(m + SNET_VALUE_OFFSET, v->string_value, (size_t)n);
        count = (int32_t)n;
    }
    memcpy(m, &kind, 4);
    memcpy(m + 4, &count, 4);
    char header[8];
    Header(header);
    snet->SendToAll(m, header, SNET_MESSAGE_BYTES);
    return 0;
}

int script_recv(Variable *params) {
    Variable *v = NamedVariable(params[1].string_value);
    if (!v) return -1;
    return Receive(params[0].string_value, v, SnetKind(v));
}

int script_recv_str(Variable *params) {
    Variable *v = NamedVariable(params[1].string_value);
    if (!v || v->kind != VAR_STRING) return -1;
    return Receive(params[0].string_value, v, SNET_TEXT);
}

int script_wait(Variable *) {
    if (!snet) return 0;
    while (!snet->Status()) {
        if (snet->peerLeft || snet->peerCount < 2 || !snet->running) break;
        Sleep(POLL_MS);
    }
    return 0;
}

int script_synchro(Variable *) {
    accelerator += LEVELEDIT_TIME_DT;
    if (accelerator > 1.0f) {
        accelerator -= 1.0f;
        return 1;
    }
    return 0;
}

// A game that did not start has no players, as it is not complete.
int script_snetnb(Variable *) {
    if (!snet || !snet->running || snet->peerLeft) return 0;
    return snet->peerCount;
}

// A game that did not start (a server that could not listen, a client that
// could not link) is not complete, whatever its set-up left in the flag.
int script_netok(Variable *) { return snet && snet->running ? snet->allConnected.load() : 0; }

int script_check(Variable *) {
    if (!snet) return -1;
    int e = snet->TakeEvent();
    if (e == TCP_EVENT_BECAME_SERVER || e == TCP_EVENT_SERVER_CHANGED)
        WaitWhile([] { return snet->running && !snet->StatusRecv(); }, NetConnectTimeoutSeconds);
    return e;
}

int script_getipstr(Variable *params) {
    if (!snet) return -1;
    Variable *v = NamedVariable(params[1].string_value);
    if (!v) return 1;
    char text[TCP_NAME_SIZE];
    snet->CopyIPString(params[0].int_value, text, sizeof(text));
    if (v->kind == VAR_STRING) StoreText(v, text, (int)strlen(text));
    return 1;
}

int script_netgetip(Variable *params) {
    const char *ip = GetHostIP();
    if (params[0].string_value) snprintf(params[0].string_value, BUILTIN_TEXT_SIZE, "%s", ip);
    return 0;
}

int script_close(Variable *) {
    TCP_NET_close();
    return 0;
}

int script_sleep(Variable *params) {
    if (params[0].int_value > 0) Sleep(params[0].int_value);
    return 0;
}
