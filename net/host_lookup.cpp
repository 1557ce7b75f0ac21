// Host look-ups through getaddrinfo, IPv4 only.
#include "net/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

char str_ipname[512];
std::atomic<uint8_t> NETWORK_ACTIVE{0};

namespace {

// First IPv4 address of a name, in network byte order; false when none.
bool LookUp(const char *name, uint32_t *address) {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            *address = ((sockaddr_in *)a->ai_addr)->sin_addr.s_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

void Dotted(uint32_t address, char *out, size_t size) {
    const uint8_t *b = (const uint8_t *)&address;
    snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Address of a dotted text or of a looked-up name. A dotted address may be
// followed by white space and anything after it, as a line read from a file
// is.
bool AddressOf(const char *name, uint32_t *address) {
    in_addr a;
    if (inet_aton(name, &a) != 0) {
        *address = a.s_addr;
        return true;
    }
    return LookUp(name, address);
}

}  // namespace

bool IsDottedIPv4(const char *text) {
    in_addr a;
    return text && inet_pton(AF_INET, text, &a) == 1;
}

bool ResolveHost(const char *name, int16_t port, Connexion *c) {
    uint32_t address = 0;
    // The broadcast address is never a peer to link to.
    if (name && (!AddressOf(name, &address) || address == 0xFFFFFFFFu)) return false;
    c->address = address;
    c->port = htons((uint16_t)port);
    c->family = AF_INET;
    return true;
}

bool ResolveHost2(const char *name, int16_t port, sockaddr_in *a) {
    uint32_t address = 0;
    if (name && !AddressOf(name, &address)) return false;
    a->sin_addr.s_addr = address;
    a->sin_port = htons((uint16_t)port);
    a->sin_family = AF_INET;
    return true;
}

const char *GetHostIP() {
    char name[512];
    if (gethostname(name, sizeof(name)) != 0) name[0] = 0;
    name[sizeof(name) - 1] = 0;
    snprintf(str_ipname, sizeof(str_ipname), "%s", name);
    NETWORK_ACTIVE = 1;
    uint32_t address;
    if (name[0] && LookUp(name, &address)) Dotted(address, str_ipname, sizeof(str_ipname));
    NETWORK_ACTIVE = 0;
    return str_ipname;
}

const char *IP(const char *name) {
    uint32_t address;
    if (name && LookUp(name, &address)) Dotted(address, str_ipname, sizeof(str_ipname));
    return str_ipname;
}

bool TCP_UDP_Startup() {
    NETWORK_ACTIVE = 1;
    return true;
}

void TCP_UDP_Cleanup() { NETWORK_ACTIVE = 0; }
