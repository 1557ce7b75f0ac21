// The player's exit with a network game still open: the scene script never
// left it (no CLOSE runs at exit), so its links close as at the end of the
// process and the server sees the connection lost, with no leave message.
#include "app/demo_scenes.h"
#include "net/tcp_game.h"
#include "net_test_util.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(PlayerNetExit, TheExitClosesTheLinksWithoutLeavingTheGame) {
    const int port = FreePort();
    RawPeer server;
    ASSERT_FALSE(server.AcceptOn(port, 0.0));  // listening, nobody yet
    // The server side of the join: number 1 of two, every peer connected.
    bool joined = false;
    std::thread answer([&] {
        Frame f;
        joined = server.AcceptOn(port, 20.0) && server.ReadType(MSG_HELLO, &f, 20.0) &&
                 server.Write(IntsFrame(MSG_YOUR_NUMBER, {1, 0})) && server.Write(IntsFrame(MSG_PEER_COUNT, {2})) &&
                 server.Write(FrameBytes(MSG_ALL_CONNECTED, nullptr, 0));
    });

    const std::string dir = PlayerTestDir("net_exit"), path = dir + "/client.wox";
    const PlayerSceneBox box = {false, "ROOM", 0, 0, 0, 4, 4, 4, 1023};
    const std::string script = "void OPEN()\n{\n  netconnect(" + std::to_string(port) +
                               ",\"127.0.0.1\");\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    ASSERT_TRUE(WritePlayerScene(path.c_str(), &box, 1, script.c_str(), nullptr, 0, false));
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    NetOffline = false;
    for (const EngineHook *h = kEngineHooks; h->name; h++) h->clear();
    FrameHooks = FramePhaseHooks{};
    TAG_ANIM_EXECUTESCRIPT = TAG_ANIM_SINGLE = 1;
    const bool started = PlayerStartUp(path.c_str());
    answer.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(joined);
    ASSERT_NE(snet, nullptr) << "the script's game is open";

    PlayerShutDown();
    EXPECT_EQ(snet, nullptr);
    // Whatever came before the links closed, a leave message is not of it.
    bool left = false;
    Frame f;
    while (server.ReadFrame(&f, 2.0)) left = left || f.type == MSG_LEAVE;
    EXPECT_FALSE(left);
    EXPECT_TRUE(server.Closed(2.0));
    CloseTestWindow();
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
