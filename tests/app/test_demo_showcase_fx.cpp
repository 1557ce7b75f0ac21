// The demo's effects, sound and network: its song is a module that our
// tracker and libxmp both play, its collision sounds start when the falling
// bodies hit (counted through the player run in this process), and two
// players on 127.0.0.1 find each other and show each other's camera, while
// one alone plays on.
#include "app/demo_showcase_fx.h"
#include "app/frame.h"
#include "app/prog.h"
#include "audio/sound.h"
#include "mesh/object3d.h"
#include "physics/physic.h"
#include "physics/physics_env.h"
#include "scene/wox.h"
#include "builtins/builtins_net.h"
#include "tests/app/player_fixture.h"
#include "tests/audio/tracker_play_fixture.h"
#include "tests/net/hostile_stream.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The loudest value of a block of interleaved 16-bit values.
int FxPeak(const int16_t *v, int n) {
    int m = 0;
    for (int i = 0; i < n; i++) m = std::max(m, std::abs((int)v[i]));
    return m;
}

TEST(DemoFxSong, IsAModuleOurTrackerAndLibxmpPlay) {
    const std::vector<uint8_t> song = DemoFxSong();
    ASSERT_GT(song.size(), 1084u);
    EXPECT_EQ(std::string((const char *)&song[1080], 4), "M.K.");

    // Our reader and mixer: four channels, the five orders of two patterns,
    // and sound in every second of the first ten.
    {
        tracker_play::Player ours(tracker_play::MOD_FILE, DemoFxSongDesc());
        EXPECT_EQ(ours.song->channels, 4);
        EXPECT_EQ(ours.song->songLength, 5);
        EXPECT_EQ(ours.song->patternCount, 2);
        EXPECT_STREQ(ours.song->title, "demo showcase");
        for (int second = 0; second < 10; second++) {
            const int16_t *v = MixNext(44100);
            ASSERT_NE(v, nullptr);
            EXPECT_GT(FxPeak(v, 2 * 44100), 2000) << "second " << second;
        }
    }

    // libxmp, the peer: the same structure, and sound from its player too.
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, (void *)song.data(), (long)song.size()), 0);
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    EXPECT_EQ(info.mod->chn, 4);
    EXPECT_EQ(info.mod->len, 5);
    EXPECT_EQ(info.mod->pat, 2);
    int samples = 0;
    for (int i = 0; i < info.mod->smp; i++) samples += info.mod->xxs[i].len > 0;
    EXPECT_EQ(samples, 5);
    ASSERT_EQ(xmp_start_player(ctx, 44100, XMP_FORMAT_MONO), 0);
    std::vector<int16_t> block(44100);
    ASSERT_EQ(xmp_play_buffer(ctx, block.data(), (int)block.size() * 2, 0), 0);
    EXPECT_GT(FxPeak(block.data(), (int)block.size()), 2000);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}

// The collision sounds: mono 16-bit WAV images of the length asked, whose
// sound decays.
TEST(DemoFxSong, CollisionSoundsAreWavImagesThatFade) {
    const std::vector<uint8_t> wav = DemoFxWav(190.0f, 420.0f, 0.8f, 0.22f);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string((const char *)wav.data(), 4), "RIFF");
    EXPECT_EQ(std::string((const char *)&wav[8], 8), "WAVEfmt ");
    EXPECT_EQ(wav[22], 1) << "mono";
    EXPECT_EQ(wav[34], 16) << "16-bit";
    const int count = (int)(wav.size() - 44) / 2;
    EXPECT_EQ(count, (int)(0.22f * 22050));
    const int16_t *v = (const int16_t *)&wav[44];
    const int tenth = count / 10;
    EXPECT_GT(FxPeak(v, tenth), 8 * FxPeak(v + count - tenth, tenth));
}

// The demo player started in this process, in a small window.
struct FxPlayer {
    bool started = false;
    explicit FxPlayer(bool offline) {
        NetOffline = offline;
        if (!PlayerTestWindow(160, 120)) return;
        const std::string scene = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
        started = PlayerStartUp(scene.c_str());
    }
    ~FxPlayer() {
        if (started) PlayerShutDown();
        CloseTestWindow();
        NetOffline = false;
    }
    CObject3D *Marker() const {
        for (int i = 0; i < Scene.nbAddedObjects; i++)
            if (Scene.addedObjects[i] && strcmp(Scene.addedObjects[i]->Name, "FX_MARKER") == 0)
                return Scene.addedObjects[i];
        return nullptr;
    }
};

// Hard impacts of the twelve bodies the script listens to (the boxes,
// balls and links, the first bodies of world 0; the ragdoll's come after
// them) in the last physics step, as the collision built-ins count them.
int FxHardImpacts() {
    CPhysic *w = EnvPhysic[0];
    if (!w) return 0;
    int n = 0;
    for (PhysicEvent *e = w->events[0].GetFirst(); e; e = w->events[0].GetNext())
        n += e->body >= 0 && e->body < 12 && e->normalSpeed < -(SEUIL_VREL_SOUND * K_SEUIL_VREL);
    return n;
}

// A sound starts in a frame whose physics step had a hard impact, and in
// every such frame unless one started in the two frames before; none
// starts without an impact. The bodies fall and land in the first frames
// and come to rest: the sounds thin out (offline, so that no other player
// changes the run).
TEST(DemoFxSounds, StartWhenTheBodiesHit) {
    FxPlayer p(true);
    ASSERT_TRUE(p.started);
    ASSERT_NE(device, nullptr) << "the script opened the sound device";
    int total = 0, early = 0, late = 0, sinceLast = 3, impactFrames = 0;
    for (int f = 0; f < 150; f++) {
        const int n = SoundStarts;
        Rendu();
        const int started = SoundStarts - n, impacts = FxHardImpacts();
        impactFrames += impacts > 0;
        EXPECT_LE(started, 1) << "frame " << f;
        if (started) {
            EXPECT_GT(impacts, 0) << "a sound without an impact, frame " << f;
        }
        if (impacts > 0 && sinceLast >= 3) {
            EXPECT_EQ(started, 1) << "an impact without a sound, frame " << f;
        }
        sinceLast = started ? 1 : sinceLast + 1;
        total += started;
        (f < 75 ? early : late) += started;
    }
    EXPECT_GE(impactFrames, 4);
    EXPECT_GE(total, 4);
    EXPECT_GT(early, late) << "the bodies come to rest";
    // Offline, the player neither joined nor listened: no game at all.
    EXPECT_EQ(snet, nullptr);
    EXPECT_GT(p.Marker()->Coo.y, 1000.0f);
}

// Whether something listens on 127.0.0.1:port (a bind of it is refused).
bool FxPortTaken(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    // Closed links waiting out their time do not count.
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = bind(s, (sockaddr *)&a, sizeof a) != 0;
    close(s);
    return taken;
}

// A second player in a child process, offscreen, for `frames` frames.
pid_t FxChildPlayer(int frames) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        const std::string player = std::string(ENGINE_BINARY_DIR) + "/player";
        const std::string count = std::to_string(frames);
        execl(player.c_str(), player.c_str(), "--frames", count.c_str(), "--size", "32x24", (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// Whether the marker stands at a camera of the orbit: 15 units from the
// room's centre, above the floor.
bool FxMarkerAtAnOrbitCamera(const CObject3D *m) {
    const CVector c = m->Coo;
    const float d = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    return c.y < 0.0f && std::fabs(d - 15.0f) < 1.0f;
}

// Whether the marker stands at the camera of a player that joined: on the
// orbit, lower than the orbit's own cameras (9 units above the centre; the
// joining player's is 6.7) and on the side of the room opposite this
// player's orbit camera (within a quarter turn of the opposite point, as
// the peer's view of this camera lags a few frames).
bool FxMarkerAtTheJoinedCamera(const CObject3D *m) {
    if (!FxMarkerAtAnOrbitCamera(m) || m->Coo.y < -8.0f) return false;
    // The orbit's 4096ths of a turn: sin of the angle along x, cos along z.
    const double turn = std::atan2((double)m->Coo.x, (double)m->Coo.z) * 4096.0 / (2.0 * M_PI);
    const int apart = (((int)std::lround(turn) - Scene.CameraXDep) % 4096 + 4096) % 4096;
    return std::abs(apart - 2048) < 1024;
}

// Plays frames until `shown` holds of the marker, at most `limit` frames;
// the frames played, or -1. The other player is another process that may
// run slower than this one: each frame leaves it a millisecond.
int FxFramesUntil(const FxPlayer &p, bool (*shown)(const CObject3D *), int limit) {
    CObject3D *m = p.Marker();
    if (!m) return -1;
    for (int f = 0; f < limit; f++) {
        Rendu();
        if (shown(m)) return f + 1;
        usleep(1000);
    }
    return -1;
}

// (The player starts once in a program: one suite each, which the test
// list keeps from running side by side, as they share the port.)
// This player alone first: it listens and plays on, frame after frame,
// without waiting, its marker hidden; then a child player joins it and the
// marker comes to the child's camera, across the room, within a bounded
// number of frames.
TEST(DemoFxNetworkHost, AlonePlaysOnThenShowsTheJoiningCamera) {
    if (FxPortTaken(DEMO_FX_PORT)) GTEST_SKIP() << "port " << DEMO_FX_PORT << " is in use";
    pid_t child = -1;
    {
        FxPlayer p(false);
        ASSERT_TRUE(p.started);
        EXPECT_TRUE(FxPortTaken(DEMO_FX_PORT)) << "it waits for a second player";
        CObject3D *m = p.Marker();
        ASSERT_NE(m, nullptr);
        for (int f = 0; f < 40; f++) Rendu();
        EXPECT_GT(m->Coo.y, 1000.0f) << "hidden while alone";
        child = FxChildPlayer(400);
        ASSERT_GT(child, 0);
        // The joining player's first camera may still be its own orbit's;
        // once it hears of this one it views the room from the opposite side.
        EXPECT_GT(FxFramesUntil(p, FxMarkerAtTheJoinedCamera, 1200), 0)
            << "the marker never came to the joining camera across the room, last at " << m->Coo.x << " "
            << m->Coo.y << " " << m->Coo.z << ", this camera at " << Scene.CameraXDep << " of 4096";
    }
    // This player has left: the child plays on alone to its last frame.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A child player listens first; this player joins it and shows its camera
// within a bounded number of frames.
TEST(DemoFxNetworkJoin, ShowsTheListeningCamera) {
    if (FxPortTaken(DEMO_FX_PORT)) GTEST_SKIP() << "port " << DEMO_FX_PORT << " is in use";
    const pid_t child = FxChildPlayer(400);
    ASSERT_GT(child, 0);
    // Until it listens (at most 20 s of its start-up).
    for (int k = 0; k < 400 && !FxPortTaken(DEMO_FX_PORT); k++) usleep(50000);
    const bool listening = FxPortTaken(DEMO_FX_PORT);
    if (listening) {
        FxPlayer p(false);
        ASSERT_TRUE(p.started);
        ASSERT_NE(p.Marker(), nullptr);
        EXPECT_GT(FxFramesUntil(p, FxMarkerAtAnOrbitCamera, 1200), 0) << "the marker never came to the other camera";
    }
    if (!listening) kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(listening) << "the child player never listened";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Seconds a stranger keeps its link, at most, for the server to read what
// it wrote.
const double kFxStrangerSeconds = 60.0;

// A connection to the game's port from 127.0.0.9 that writes bytes and goes
// once the server has dropped `dropped` messages in all (the server reads
// one message a cycle, and a link that closes is lost with what it still
// holds).
void FxStranger(const std::vector<uint8_t> &bytes, int32_t dropped = 0) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f000009);
    bind(s, (sockaddr *)&a, sizeof a);
    a.sin_port = htons((uint16_t)DEMO_FX_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&a, sizeof a) == 0) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += (size_t)n;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFxStrangerSeconds);
        while (snet && snet->droppedMessages.load() < dropped && std::chrono::steady_clock::now() < end)
            usleep(1000);
        usleep(200000);
    }
    close(s);
}

// This player hosts and a child player joins; then strangers send the
// server every message type (the first the 20-byte one that used to take a
// server out of its own game), a flood, half a message and one too long,
// while both play. The game goes on: this player stays the server of two,
// its marker keeps following the child's moving camera, and the child plays
// to its last frame.
TEST(DemoFxNetworkHostile, StrangersDoNotBreakTheGame) {
    if (FxPortTaken(DEMO_FX_PORT)) GTEST_SKIP() << "port " << DEMO_FX_PORT << " is in use";
    pid_t child = -1;
    {
        FxPlayer p(false);
        ASSERT_TRUE(p.started);
        CObject3D *m = p.Marker();
        ASSERT_NE(m, nullptr);
        child = FxChildPlayer(500);
        ASSERT_GT(child, 0);
        ASSERT_GT(FxFramesUntil(p, FxMarkerAtTheJoinedCamera, 1200), 0) << "the child never joined";
        ASSERT_NE(snet, nullptr);

        std::vector<uint8_t> stream = hostile::EveryType();
        for (const std::vector<uint8_t> &part : {hostile::Leave(), hostile::Flood(300), hostile::HalfMessage()})
            stream.insert(stream.end(), part.begin(), part.end());
        // The network thread reads the flood at its own pace, the frames
        // going on meanwhile.
        std::atomic<bool> gone{false};
        std::thread strangers([&] {
            FxStranger(stream, 300 * 30);
            FxStranger(hostile::Oversized());
            gone = true;
        });
        while (!gone) {
            Rendu();
            usleep(1000);
        }
        strangers.join();
        EXPECT_GE(snet->droppedMessages.load(), 300 * 30);

        // The child's camera moves on and the marker with it.
        const CVector before = m->Coo;
        int frames = 0;
        for (; frames < 600; frames++) {
            Rendu();
            const CVector d = m->Coo - before;
            if (FxMarkerAtTheJoinedCamera(m) && d.x * d.x + d.y * d.y + d.z * d.z > 1.0f) break;
            usleep(1000);
        }
        EXPECT_LT(frames, 600) << "the marker stopped following the child, now at " << m->Coo.x << " " << m->Coo.y
                               << " " << m->Coo.z;
        EXPECT_EQ(snet->isServer.load(), 1);
        EXPECT_EQ(snet->peerCount.load(), 2);
        EXPECT_EQ(snet->connectionCount.load(), 1);
        EXPECT_EQ(snet->LinkPeer(0), 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
