// Draws from client memory go through the stream ring, played through the
// player's own start-up and frames on a scene of our scene writer (a room,
// a floor, a box that casts and a light): in every shadows method the frame
// is the same byte for byte with the ring on and off, and only the frames
// with the ring on copy into it. The start-up asks Mesa for its command
// thread, which then runs beside the player's main thread.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "render/3d_api_base.h"
#include "render/stream_ring.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>

namespace {

// The user's own choice, read before anything starts the video.
const char *const kCommandThreadAsked = getenv("mesa_glthread");

// Whether a thread of this process carries the name Mesa gives its command
// thread (the program's name, then ":gl0").
bool DriverCommandThreadRuns() {
    DIR *d = opendir("/proc/self/task");
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        found = found || (name.size() >= 4 && name.compare(name.size() - 4, 4, ":gl0") == 0);
    }
    closedir(d);
    return found;
}

TEST(PlayerStreamRing, FramesAreTheSameWithTheRingOnAndOffInEveryShadowsMethod) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    // Asked for unless the user said otherwise.
    if (!kCommandThreadAsked) {
        EXPECT_STREQ(getenv("mesa_glthread"), "true");
    } else {
        EXPECT_STREQ(getenv("mesa_glthread"), kCommandThreadAsked);
    }
    const std::string dir = PlayerTestDir("playerring"), path = dir + "/floor.wox";
    const PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                                     {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                                     {true, "BOX", 0, -1.5f, 0, 1, 1, 1}};
    const PlayerSceneLight light = {3, -4, 0, 1, 1, 1, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, nullptr, nullptr, 0, true, &light, 1, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    if (!kCommandThreadAsked || strcmp(kCommandThreadAsked, "true") == 0) {
        EXPECT_TRUE(DriverCommandThreadRuns()) << "Mesa's command thread beside the player";
    }
    STENCILSHADOW_MANIA = 1;
    for (int method = 0; method < 4; method++) {
        Scene.UpdateVertexBufferInChangeOfShadowsMethod(method);
        PlayerShot shots[2];
        for (int on = 0; on < 2; on++) {
            StreamRingEnabled = on != 0;
            PlayerNextFrame(dir);
            const uint64_t copied = StreamRingBytesCopied();
            shots[on] = PlayerNextFrame(dir);
            // The box's shadow volume or its map's draws come from client
            // memory in every method.
            if (on) {
                EXPECT_GT(StreamRingBytesCopied(), copied) << "method " << method;
            } else {
                EXPECT_EQ(StreamRingBytesCopied(), copied) << "method " << method;
            }
        }
        ASSERT_EQ(shots[0].w, 320) << "method " << method;
        ASSERT_EQ(shots[1].w, 320) << "method " << method;
        EXPECT_TRUE(shots[0].rgb == shots[1].rgb) << "method " << method;
    }
    StreamRingEnabled = true;
    PlayerShutDownAlone(dir, path);
}

}  // namespace
