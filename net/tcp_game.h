// A TCP network game between players: the server, which listens and accepts
// up to 63 clients, or a client of it (in mesh mode clients also link to each
// other). The object owns the sockets of its links, the peer tables, a send
// list and a receive list of queued messages, and one input/output thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "mesh/clist.h"

// One queued message; the first 1,038 bytes are copied as one block.
struct PAQUET {
    int16_t conn;  // send list: the link to send on; receive list: the link it came from
    int16_t len;   // data bytes
    int16_t type;  // message type, 1..20
    char header[8];
    char data[1024];
};
static_assert(sizeof(PAQUET) == 1038, "a PAQUET is 1,038 bytes");

template <class T>
using CList1 = CList<T>;

// What onMessage receives for a data message.
struct RecvData {
    char *header;      // the message's 8 header bytes
    char data[4096];
    int32_t len;
    int32_t sender;    // the peer number of the link it came on
};

enum {
    TCP_MAX_LINKS = 64,
    TCP_DEFAULT_PORT = 1111,
    TCP_MAX_DATA = 1023,          // data bytes accepted on receipt
    TCP_HEADER_BYTES = 12,        // length, type, 8 header bytes
    TCP_KEEPALIVE = -666,         // sent between messages, never a valid length
    TCP_KEEPALIVE_POLLS = 20,
    TCP_NAME_SIZE = 128,
    TCP_HOST_SIZE = 512,
    TCP_EVENT_SLOTS = 64,
    TCP_NO_SOCKET = -1,
    // Game events for the script layer.
    TCP_EVENT_BECAME_SERVER = 666,
    TCP_EVENT_SERVER_CHANGED = 555,
    // Dropped messages reported per link before the rest go unreported.
    TCP_DROP_NOTICES = 8,
    // Seconds an accepted connection has to join the game (its hello, or a
    // re-identify after a hand-over) before its link is given back.
    TCP_JOIN_SECONDS = 5,
};

// What a link leads to, which decides the messages taken from it.
enum {
    LINK_NEW = 0,     // accepted, not yet in the game (no hello or re-identify yet)
    LINK_MEMBER = 1,  // a player of the game: a client of this server, or a mesh peer
    LINK_SERVER = 2,  // this client's link to its server
};

// Where a received message came from, as the receiving side sees it.
enum {
    FROM_SELF = 1 << 0,        // this side's own notice of a lost link
    FROM_GONE = 1 << 1,        // a link that has been removed since
    FROM_NEW_CLIENT = 1 << 2,  // server: a connection that has not joined
    FROM_NEW_PEER = 1 << 3,    // mesh client: a peer link not yet identified
    FROM_CLIENT = 1 << 4,      // server: one of its clients
    FROM_SERVER = 1 << 5,      // client: its server
    FROM_PEER = 1 << 6,        // mesh client: another client
};

// Message types of the game protocol.
enum {
    MSG_HELLO = 1, MSG_DATA_VIA_SERVER = 2, MSG_NEW_SERVER = 3, MSG_LEAVE = 4,
    MSG_NEW_SERVER_ADDRESS = 5, MSG_REIDENTIFY = 6, MSG_YOUR_NUMBER = 7, MSG_NAME = 8,
    MSG_PEER_COUNT = 9, MSG_NAME_REQUEST = 10, MSG_RELAY_TO_ONE = 11, MSG_PEER_TABLE = 12,
    MSG_DIRECT_DATA = 13, MSG_ALL_CONNECTED = 14, MSG_READY = 15, MSG_PEER_GONE = 16,
    MSG_CONNECTED = 17, MSG_ALL_BUT_ONE = 18, MSG_DATA_DELIVERED = 19, MSG_PEER_IP = 20,
};

// One link of the table, by connection index.
struct TCPLink {
    sockaddr_in address;
    int32_t sock;          // TCP_NO_SOCKET when none
    char *host;            // owned: the host connected to, or the peer's dotted text
    int32_t localNumber;   // this side's peer number on this link
    int32_t peerNumber;    // the remote side's peer number
    int32_t errors;        // failures seen; only the first starts the loss handling
    int32_t keepAlive;     // polls left until the next keep-alive
    int32_t role;          // LINK_NEW, LINK_MEMBER or LINK_SERVER
    // Set once the loss handling queued this side's own notice of the link's
    // loss (type 3, 4 or 5): the only message of the link left to handle.
    int32_t lossNotice;
    int32_t dropped;       // messages dropped as not expected from the link
    // Accepted links: the steady-clock millisecond by which the connection
    // must have joined; 0 for links this side made.
    int64_t joinBy;
    // Bytes received and not yet a whole message.
    uint8_t rx[TCP_HEADER_BYTES + TCP_MAX_DATA];
    int32_t rxLen;
    // Set once a frame announced a length outside 0..TCP_MAX_DATA: such a
    // frame is never read, so the link stays open and delivers nothing more.
    int32_t deaf;
    // Set while the connect of a client's link to its server is under way
    // (made beside the frame loop), or a re-link waits for its next try; the
    // link carries nothing until it is up.
    int32_t connecting;
    // Mesh: a connected notice came on this direct link before the leaving
    // server's word made this side the server.
    int32_t earlyNotice;
};

struct PeerName {
    char name[TCP_NAME_SIZE];
    int32_t ready;
};

// 0 none, 1 bind or listen failed, 2 connect failed.
extern std::atomic<int32_t> TCP_Error;
extern int32_t tcp_yes;

// Messages travel in host byte order.
inline uint32_t byteorder4(uint32_t v) { return v; }
inline int32_t byteorder4(int32_t v) { return v; }
inline uint16_t byteorder2(uint16_t v) { return v; }
inline int16_t byteorder2(int16_t v) { return v; }
void Waiting(int ms);
// TCP_NODELAY and a bounded send time on a link socket.
void TcpLinkOptions(int sock);

class TCP {
public:
    TCP();
    ~TCP();
    TCP(const TCP &) = delete;
    TCP &operator=(const TCP &) = delete;

    int32_t port;
    // The address this side listens on and links from, in network byte
    // order; 0: any. Several players on one host each take their own (such
    // as 127.0.0.2, 127.0.0.3, ... of the loopback) on the game's port.
    uint32_t bindAddress;
    uint8_t mesh;
    std::atomic<uint8_t> identified;
    std::atomic<uint8_t> allConnected;
    std::atomic<uint8_t> running;
    CList1<PAQUET> sendList;
    CList1<PAQUET> recvList;
    // One lock per list, held for each change; the state lock guards the
    // link table, the peer tables and the events. Order: state, recv, send.
    std::recursive_mutex sendBusy;
    std::recursive_mutex recvBusy;
    std::recursive_mutex stateBusy;
    std::atomic<int32_t> peerCount;
    int32_t maxConnections;
    std::thread thread;
    std::atomic<int32_t> stopThread;
    bool (*onMessage)(RecvData *);
    void (*onServerChange)();
    uint8_t logStarted;
    PeerName peerNames[TCP_MAX_LINKS];
    sockaddr_in listenAddress;
    int32_t listenSock;
    std::atomic<int32_t> myNumber;
    TCPLink links[TCP_MAX_LINKS];
    char peerIPs[TCP_MAX_LINKS][TCP_NAME_SIZE];
    sockaddr_in ownAddress;
    std::atomic<int32_t> connectionCount;
    std::atomic<int32_t> isServer;
    char hostName[TCP_HOST_SIZE];
    char myIP[TCP_HOST_SIZE];
    std::atomic<uint8_t> peerLeft;
    std::atomic<uint8_t> lossHandling;
    int32_t events[TCP_EVENT_SLOTS];
    std::atomic<int32_t> eventCount;
    // Pending connected notices (client) or type 17 messages counted (server).
    int32_t noticeCounter;
    // A new server waiting for its clients' connected notices (type 17):
    // from the hand-over until it tells them all that the game is complete.
    bool confirmingChange;
    // No sockets at all: links made by connect fail at once. Lets bytes be
    // fed to the frame reader and the handlers without a network.
    bool offline;
    // Seconds a reconnecting client keeps trying the new server.
    int32_t reconnectSeconds;
    // Seconds an accepted connection has to join (TCP_JOIN_SECONDS).
    int32_t joinSeconds;
    // While a client re-links to a new server and waits for its number: the
    // number it had before the change, else -1. A re-link lost before the
    // answer is tried again with this number, on the same server, without
    // shifting the peer tables a second time.
    int32_t relinkNumber;
    // While a re-link's connect is tried (LinkUp, on the thread): when its
    // window ends, and when a failed try may be made again.
    std::chrono::steady_clock::time_point relinkEnd;
    std::chrono::steady_clock::time_point relinkNextTry;
    // Received messages dropped because the link they came on may not send
    // them (or their values fall outside the tables).
    std::atomic<int32_t> droppedMessages;
    // Reads that brought bytes from the links: a join that hears from its
    // server is making headway.
    std::atomic<int32_t> heard{0};
    // A name given before this client was identified, under the state
    // lock: sent once the server gives the client its number.
    char pendingName[TCP_NAME_SIZE];
    std::atomic<bool> namePending{false};

    // Set-up and tear-down.
    void Reset();
    void SetProtocol(int p);
    bool Init(const char *host);
    void Free();
    void Migration();

    // Queries.
    bool Status();
    bool MessagesSent() { return Status(); }
    bool StatusRecv();
    bool AllClientsConnected() { return allConnected != 0; }
    int GetConnectionNumber();
    int GetNumber();
    int GetServerNumber();
    const char *GetServerAddress();
    int GetClientNumber(const char *name);
    const char *GetIPString(int n);
    // Copies of a peer's IP text and name, taken under the state lock, for
    // readers on other threads than the game's.
    void CopyIPString(int n, char *out, size_t size);
    void CopyPeerName(int n, char *out, size_t size);
    // The peer number link k leads to; -1 when there is no such link.
    int LinkPeer(int k);
    const char *GetIPName();
    const char *GetIPNameNumber();
    bool SetName(const char *name);
    // SetName now, or once this client is identified.
    void SetNameWhenIdentified(const char *name);
    // Takes the first game event; -1 when none.
    int TakeEvent();
    // Some peer name from `from` up to peerCount is still "UNKNOWN".
    bool SomeNameUnknown(int from = 0);
    // Peer i's name is still "UNKNOWN".
    bool PeerNameUnknown(int i);
    int SendListLength();
    int RecvListLength();

    // List operations.
    void AddDatas(int conn, int type, const char *data, const char *header, int len);
    void AddDatasFirst(int conn, int type, const char *data, const char *header, int len);
    static void paquetegal(PAQUET *dst, const PAQUET *src);
    void PopReceived();
    void PopPushReceived();
    void PopSend(PAQUET *p);
    void WaitSendList();
    void WaitRecvList();
    PAQUET *existepaquettosend(int conn);
    void ClearLists();
    void UpdateLists(int k);

    // Link table.
    bool CreateListen();
    // Beside: the connect is only started; the thread completes it, so a
    // server that never accepts costs the caller nothing.
    bool CreateLinkToServer(const char *host, bool beside = false);
    bool CreateLinkClient_Client(const char *host);
    void SupprConnexion(int k);
    void CloseConnexionThread(int k);
    void CreateConnexionThread(int k);
    void ResetAllConnexionThread();

    void Log(const char *text, const char *detail);
    void Log(const char *text);

    // Send operations (nothing unless running).
    void SendToAll(const char *data, const char *header, int len);
    void SendToAll_First(const char *data, const char *header, int len);
    void SendToAllExcept(int peer, const char *data, const char *header, int len);
    void SendTo(int peer, const char *data, const char *header, int len);

    // Per-link steps of the thread.
    bool SendPaquet(int conn, PAQUET *m);
    bool GetPaquet(int conn);
    bool ValidConnexion(int conn);
    void ErrorManage(int conn, bool lost);

    // The frame reader: bytes that arrived on link conn. Whole messages go
    // to the receive list; false when the link must be taken as lost (a
    // frame that cannot fit its buffer). A length outside 0..1,023 makes the
    // link deaf: its bytes are no longer read.
    bool FeedBytes(int conn, const uint8_t *data, size_t n);
    // Step 6 of the cycle: handles the received messages.
    void HandleReceived();
    // One cycle of the thread without its sleep.
    void Cycle();
    void ThreadProc();

private:
    void Queue(int conn, int type, const void *data, const char *header, int len, bool first);
    void QueueInt(int conn, int type, int32_t v, const char *header = nullptr);
    void QueueInts(int conn, int type, int32_t a, int32_t b);
    void QueueToAll(int type, const void *data, const char *header, int len, int exceptConn);
    void QueuePeerIPs();
    void QueuePeerTable(int conn);
    void LinkLost(int conn);
    void SetupLink(int k, int sock, const sockaddr_in &address, const char *host, size_t hostSize);
    void RemoveLink(int k);
    void WaitForLinksToTakeTheirBytes();
    void CloseAllLinks();
    void AddEvent(int e);
    bool Deliver(const PAQUET &m, int offset);
    bool Handle(const PAQUET &m);
    // Where a received message came from: a FROM_ value.
    int SourceOf(const PAQUET &m);
    // Reports a message that is not taken; true (the message is done with).
    bool Drop(const PAQUET &m, const char *why);
    // Whether link k leads to a player of the game (it has joined).
    bool InGame(int k) const { return links[k].role != LINK_NEW; }
    int LinksInGame();
    // A new server with a connected notice from every client that has linked
    // again tells them all that the game is complete.
    void ConfirmWhenAllBack();
    void AcceptOne();
    // Gives back the links of the connections that did not join in time.
    void DropUnjoined();
    void ClientDuties();
    void SendingPass();
    int LinkOfPeer(int peer);
    bool ConnectTo(const char *host, int toPort, int k, bool beside = false);
    // Completes a connect made beside; false while it is under way, or once
    // it failed (the game then stops as one that could not start).
    bool LinkUp();
    // LinkUp for a re-link to a new server: a failed try is made again
    // until the window ends, which leaves the client without a server.
    bool RelinkUp();

    // Handlers (tcp_protocol.cpp, handover.cpp).
    // Each true once the message is done with (taken or dropped).
    bool OnHello(const PAQUET &m);
    bool OnNewServer(const PAQUET &m);
    bool OnLeave(const PAQUET &m, int source);
    bool OnNewServerAddress(const PAQUET &m);
    bool OnPeerTable(const PAQUET &m);
    void ShiftPeersDown(int from, bool names, bool ips);
    // Mesh hand-over: the direct links follow every peer one number down.
    void FollowNumbersDown();
    void MoveLinkToFront(int k);
};
