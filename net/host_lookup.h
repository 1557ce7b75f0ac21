// Host names and dotted IPv4 texts turned into socket addresses, and this
// host's own dotted IPv4 text.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

// The address record filled by ResolveHost: an IPv4 socket address.
struct Connexion {
    uint8_t length;      // not set
    uint8_t family;      // 2, IPv4
    uint16_t port;       // network byte order
    uint32_t address;    // network byte order
    uint8_t zero[8];     // not touched
};
static_assert(sizeof(Connexion) == 16, "Connexion is a 16-byte socket address");

// Last dotted IPv4 text made by GetHostIP or IP.
extern char str_ipname[512];
// 1 while networking is in use.
extern std::atomic<uint8_t> NETWORK_ACTIVE;

// Null gives address 0 (any); a dotted IPv4 text is taken as it is; any other
// name is looked up (IPv4 only). False when the name does not resolve or
// resolves to 255.255.255.255.
bool ResolveHost(const char *name, int16_t port, Connexion *c);
// The same on a plain socket address, without the check of the address.
bool ResolveHost2(const char *name, int16_t port, sockaddr_in *a);
// True when text is a dotted IPv4 address ("a.b.c.d", each 0..255).
bool IsDottedIPv4(const char *text);
// This host's name, then its first IPv4 address as "%d.%d.%d.%d" into
// str_ipname; the host name stays there when the look-up fails.
const char *GetHostIP();
// The first IPv4 address of name as dotted text into str_ipname (unchanged
// when the name does not resolve).
const char *IP(const char *name);
bool TCP_UDP_Startup();
void TCP_UDP_Cleanup();
