// The player as a child process, stopped from outside: SIGTERM and SIGINT end
// it while its scene plays, and also while the scene script holds the main
// thread for good (an endless loop in OPEN or LOOP, a "threadJoin" on a
// thread that never ends). Each child plays a scene of its own from a
// folder that holds the player (linked) and its data/player.conf.
#include "app/demo_scenes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The script marks the moment it reaches the place where it stays: the
// folder "stuck" beside the scene.
const char kStopInOpen[] = "int spins;\nvoid OPEN()\n{\n  mkdir($stuck$);\n  while (1)\n  {\n    spins = spins + 1;\n  }\n}\n"
                           "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
const char kStopInLoop[] = "int spins;\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  mkdir($stuck$);\n  while (1)\n  {\n"
                           "    spins = spins + 1;\n  }\n}\nvoid CLOSE()\n{\n}\n";
const char kStopInJoin[] = "int spins;\nint slot;\nvoid spin()\n{\n  while (1)\n  {\n    spins = spins + 1;\n  }\n}\n"
                           "void OPEN()\n{\n  slot = createThread($spin$);\n  mkdir($stuck$);\n  threadJoin(slot);\n}\n"
                           "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
const char kStopPlaying[] = "void OPEN()\n{\n}\nvoid LOOP()\n{\n  mkdir($stuck$);\n}\nvoid CLOSE()\n{\n}\n";

// Seconds a child gets to start and reach its script's mark, and to end
// once signalled (a bound, not a speed goal: the player's own bound is 2 s).
const double STOP_START_BOUND = 120.0, STOP_EXIT_BOUND = 10.0;

struct StopCase {
    const char *name;
    const char *script;
    int sig;
    bool stuck;  // the script holds the main thread when the signal comes
};

// A folder under the build folder (the player's file system, so that the
// player can be linked there) with the player, its configuration and the
// scene.
std::string StopFolder(const StopCase &c, std::string *why) {
    const std::string dir = std::string(ENGINE_BINARY_DIR) + "/stop_" + std::to_string(getpid()) + "_" + c.name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir + "/data", ec);
    const std::string player = dir + "/player";
    if (link((std::string(ENGINE_BINARY_DIR) + "/player").c_str(), player.c_str()) != 0) {
        fs::copy_file(std::string(ENGINE_BINARY_DIR) + "/player", player, ec);
        if (ec) {
            *why = "cannot place the player in " + dir + ": " + ec.message();
            return "";
        }
    }
    const std::string scene = dir + "/data/stop.wox";
    const PlayerSceneBox box = {true, "BOX", 0, 0, 0, 1, 1, 1};
    if (!WritePlayerScene(scene.c_str(), &box, 1, c.script, nullptr, 0)) {
        *why = "cannot write the scene";
        return "";
    }
    std::ofstream(dir + "/data/player.conf") << scene << "\n.\nwindow\n";
    return dir;
}

pid_t StopChild(const std::string &dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        if (!freopen((dir + "/stderr.txt").c_str(), "w", stderr)) _exit(126);
        const std::string player = dir + "/player";
        execl(player.c_str(), player.c_str(), "--frames", "100000000", "--size", "32x24", (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// The child's status once it has ended within `seconds`; false (the child
// killed) when it did not.
bool StopWait(pid_t pid, double seconds, int *status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

std::string StopText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The signal ends the player within the bound in every case: through the
// frame loop (status 0) while the scene plays; through the watchdog, which
// puts the display and the sound back, while the script holds the main
// thread (status 128 + the signal, and its note).
TEST(PlayerStopSignals, EndThePlayerEvenWhileTheScriptNeverReturns) {
    const StopCase cases[] = {
        {"playing", kStopPlaying, SIGTERM, false},
        {"open", kStopInOpen, SIGTERM, true},
        {"loop", kStopInLoop, SIGINT, true},
        {"join", kStopInJoin, SIGTERM, true},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const std::string dir = StopFolder(c, &why);
        ASSERT_FALSE(dir.empty()) << why;
        const pid_t pid = StopChild(dir);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false, marked = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(STOP_START_BOUND);
        while (!ended && !marked && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = waitpid(pid, &status, WNOHANG) == pid;
            marked = fs::exists(dir + "/data/stuck");
        }
        if (!marked) {
            if (!ended) StopWait(pid, 0, &status);
            ADD_FAILURE() << "the script never reached its mark; " << StopText(dir + "/stderr.txt");
            continue;
        }
        // Well inside the place the script stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(pid, c.sig), 0);
        const bool stopped = StopWait(pid, STOP_EXIT_BOUND, &status);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        const std::string errors = StopText(dir + "/stderr.txt");
        EXPECT_TRUE(stopped) << "still running " << STOP_EXIT_BOUND << " s after the signal; " << errors;
        if (stopped) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, status " << status << "; " << errors;
            if (c.stuck) {
                EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << errors;
                EXPECT_NE(errors.find("stopped by signal " + std::to_string(c.sig) + " while the scene script did not return"),
                          std::string::npos)
                    << errors;
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
                EXPECT_EQ(errors.find("did not return"), std::string::npos) << errors;
            }
        }
        RecordProperty(std::string("seconds_") + c.name, std::to_string(took));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}
