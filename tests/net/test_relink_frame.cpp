// A script client whose server hands the game over links again to the new
// server beside its frames: a new server that answers late (its backlog
// full) holds none of the script's frames, and once it answers the client
// re-identifies to it. The script runs interpreted and with generated code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/prog.h"
#include "builtins/builtins_net.h"
#include "builtins/translate.h"
#include "net/tcp_game.h"
#include "net_test_util.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"

namespace {

// Joins the game on PORT; each frame takes one event and the player count.
const char kRelinkClientScript[] =
    "{\nint changed;\nint nb;\nint event;\n"
    "void OPEN()\n{\n  netconnect(PORT,\"127.0.0.1\");\n}\n"
    "void LOOP()\n{\n  event = netcheck();\n  if (event == 555)\n  {\n    changed = 1;\n  }\n  nb = netnb();\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n}\n";

// The new server, and where the connections that fill its backlog come from.
const char kRelinkNewServer[] = "127.0.0.2";
const char kRelinkFillerFrom[] = "127.0.0.3";
// Connections started to fill the new server's backlog, at most.
const int kRelinkFillers = 8;
// Milliseconds a loopback connection is given to be taken by the kernel.
const int kRelinkTakenMs = 200;
// The longest one frame may take while the re-link is under way: far above
// a cycle of the game, far below a connect the kernel keeps trying.
const double kRelinkFrameBoundMs = 200.0;
// Milliseconds of frames with the new server's backlog still full, and the
// latest the new server opens it whatever the frames do.
const int kRelinkHeldMs = 400;
const int kRelinkOpenByMs = 3000;
// The client's number in the old game: it re-identifies as one lower.
const int kRelinkOldNumber = 2;

Variable *RelinkGlobal(Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

// Starts a connection from the filler address to the new server; true when
// the kernel took it in time. The socket goes into sockets.
bool RelinkFillerTaken(int port, std::vector<int> &sockets) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return false;
    sockets.push_back(sock);
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    from.sin_family = AF_INET;
    inet_pton(AF_INET, kRelinkFillerFrom, &from.sin_addr);
    if (bind(sock, (sockaddr *)&from, sizeof(from)) != 0) return false;
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL, 0) | O_NONBLOCK);
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, kRelinkNewServer, &to.sin_addr);
    if (connect(sock, (sockaddr *)&to, sizeof(to)) == 0) return true;
    pollfd p{sock, POLLOUT, 0};
    return poll(&p, 1, kRelinkTakenMs) > 0;
}

// A new server whose backlog is full until it is told to open (or its time
// is up); it then takes the client's connection and reads its re-identify.
struct LateNewServer {
    int holder = -1;
    std::vector<int> fillers;
    std::atomic<bool> open{false};
    std::atomic<bool> done{false};
    bool reidentified = false;
    int32_t numbers[2] = {0, 0};
    std::thread thread;

    bool Fill(int port) {
        holder = ListeningSocket(port, 0, ntohl(LoopbackAddress(2)));
        if (holder < 0) return false;
        for (int i = 0; i < kRelinkFillers; i++)
            if (!RelinkFillerTaken(port, fillers)) return true;
        return false;
    }
    void Start() {
        thread = std::thread([this] { Serve(); });
    }
    void Serve() {
        WaitFor([this] { return open.load(); }, kRelinkOpenByMs / 1000.0);
        for (int sock : fillers) close(sock);
        fillers.clear();
        RawPeer client;
        // The fillers the kernel took come first; the client's follows.
        WaitFor([&] {
            pollfd w{holder, POLLIN, 0};
            if (poll(&w, 1, 0) <= 0) return false;
            sockaddr_in from;
            socklen_t size = sizeof(from);
            int sock = accept(holder, (sockaddr *)&from, &size);
            if (sock < 0) return false;
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
            if (strcmp(text, kRelinkFillerFrom) == 0) {
                close(sock);
                return false;
            }
            client.sock = sock;
            return true;
        });
        Frame f;
        if (client.sock >= 0 && client.ReadType(MSG_REIDENTIFY, &f) && f.data.size() >= 8) {
            memcpy(numbers, f.data.data(), 8);
            reidentified = true;
        }
        done = true;
    }
    ~LateNewServer() {
        open = true;
        if (thread.joinable()) thread.join();
        for (int sock : fillers) close(sock);
        if (holder >= 0) close(holder);
    }
};

}  // namespace

// The old server gives the client number 2 of three, then the new server's
// address. Each row a new server: one whose backlog is full for several
// frames, then answers (in the window, or after it: the connect under way
// goes on); one that refuses until the re-link's window is over.
// Every frame returns within the bound while the link is tried and the
// script sees the change; the client re-identifies to a server that answers
// in the window, and has no server once the window is over.
TEST(NetRelinkFrameThreads, ARelinkToANewServerHoldsNoFrame) {
    using Clock = std::chrono::steady_clock;
    struct RelinkCase {
        const char *name;
        bool listens;          // else nothing listens at the new server's address
        int reconnectSeconds;  // the re-link's window
        bool relinks;
        bool pastWindow;  // the new server answers only after the window
        bool listensLate;  // nothing listens at first, then the new server does
    };
    const RelinkCase cases[] = {
        {"backlog_full_then_answers", true, 5, true, false, false},
        {"backlog_full_past_the_window_then_answers", true, 1, true, true, false},
        {"refuses_then_listens_in_the_window", false, 5, false, false, true},
        {"refuses_until_the_window_ends", false, 1, false, false, false},
    };
    for (const RelinkCase &c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (native ? ", generated code" : ", interpreted"));
            const int port = FreePort();
            RawPeer oldServer;
            ASSERT_FALSE(oldServer.AcceptOn(port, 0.0));  // listening, nobody yet
            LateNewServer late;
            if (c.listens) {
                ASSERT_TRUE(late.Fill(port));
            }

            script_native_code_enabled = native;
            CleanDebug();
            Program *prog = new Program();
            std::string text = kRelinkClientScript;
            text.replace(text.find("PORT"), 4, std::to_string(port));
            ASSERT_TRUE(ScriptLoadText(prog, text.c_str(), Translate, Class));
            prog->open->intExecute(nullptr, nullptr);
            ASSERT_TRUE(snet);
            {
                std::lock_guard<std::recursive_mutex> state(snet->stateBusy);
                snet->reconnectSeconds = c.reconnectSeconds;
            }
            ASSERT_TRUE(oldServer.AcceptOn(port));
            Frame f;
            ASSERT_TRUE(oldServer.ReadType(MSG_HELLO, &f));
            ASSERT_TRUE(oldServer.Write(IntsFrame(MSG_YOUR_NUMBER, {kRelinkOldNumber, 0})));
            ASSERT_TRUE(oldServer.Write(IntsFrame(MSG_PEER_COUNT, {3})));

            double longest = 0.0;
            auto frame = [&] {
                const Clock::time_point start = Clock::now();
                prog->loop->intExecute(nullptr, nullptr);
                longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            };
            EXPECT_TRUE(WaitFor([&] {
                frame();
                return RelinkGlobal(prog, "nb")->int_value == 3;
            }));
            if (c.listens) late.Start();
            ASSERT_TRUE(
                oldServer.Write(FrameBytes(MSG_NEW_SERVER_ADDRESS, kRelinkNewServer, (int)sizeof(kRelinkNewServer))));
            EXPECT_TRUE(WaitFor([&] {
                frame();
                return RelinkGlobal(prog, "changed")->int_value == 1;
            }));
            // Frames while the new server is full, or for the whole window.
            const Clock::time_point held = Clock::now();
            const auto span = (c.listens && !c.pastWindow) || c.listensLate ? std::chrono::milliseconds(kRelinkHeldMs)
                                        : std::chrono::milliseconds(c.reconnectSeconds * 1000 + kRelinkHeldMs);
            int heldFrames = 0;
            while (Clock::now() - held < span) {
                frame();
                heldFrames++;
                usleep(1000);
            }
            if (c.listens) {
                EXPECT_FALSE(late.done.load());
                late.open = true;
                EXPECT_TRUE(WaitFor(
                    [&] {
                        frame();
                        return late.done.load();
                    },
                    10.0));
                late.thread.join();
            } else if (c.listensLate) {
                // The refused tries went on: the link is made, the error
                // of the refusals cleared, and the re-identify arrives.
                RawPeer server;
                ASSERT_TRUE(server.AcceptOn(port, 3.0, kRelinkNewServer));
                Frame f6;
                ASSERT_TRUE(server.ReadType(MSG_REIDENTIFY, &f6));
                EXPECT_EQ(TCP_Error.load(), 0);
            } else {
                // Past the window nothing more is tried.
                RawPeer after;
                EXPECT_FALSE(after.AcceptOn(port, kRelinkHeldMs / 1000.0, kRelinkNewServer));
                EXPECT_EQ(TCP_Error.load(), 2);
            }
            EXPECT_LT(longest, kRelinkFrameBoundMs) << heldFrames << " frames while the link was tried";
            EXPECT_EQ(late.reidentified, c.relinks);
            if (c.relinks) {
                EXPECT_EQ(late.numbers[0], -1);
                EXPECT_EQ(late.numbers[1], kRelinkOldNumber - 1);
            }

            prog->close->intExecute(nullptr, nullptr);
            prog->Release();
            delete prog;
            CleanDebug();
            script_native_code_enabled = false;
        }
    }
}
