// The player run as a child process, offscreen: what it says and how it
// exits when its command line, its configuration or a screenshot fails.
#include "app/demo_scenes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct MessagesRun {
    int status = -1;  // exit status, -1 when the child did not exit by itself
    std::string err;  // its standard error
};

// Runs `program` with `args`, its standard error into a file; at most 120 s.
// `env` entries ("NAME=value") are set after the offscreen defaults; an entry
// without "=" unsets that name.
MessagesRun MessagesPlayer(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &env = {}) {
    MessagesRun run;
    const std::string errFile =
        std::string(ENGINE_BINARY_DIR) + "/tests/player_messages_" + std::to_string(getpid()) + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        for (const std::string &e : env) {
            if (e.find('=') == std::string::npos) unsetenv(e.c_str());
            else putenv(const_cast<char *>(e.c_str()));
        }
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 2);
            dup2(fd, 1);
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return run;
    int status = 0;
    for (int waited = 0; waited < 1200; waited++) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        usleep(100000);
    }
    if (run.status == -1 && waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    run.err = ss.str();
    remove(errFile.c_str());
    return run;
}

std::string MessagesPlayerPath() { return std::string(ENGINE_BINARY_DIR) + "/player"; }

// A folder holding the player (a hard link, or a copy) and, when conf is
// not empty, data/player.conf with that text: the player reads its
// configuration beside its executable.
std::string MessagesInstall(const std::string &name, const std::string &conf) {
    const std::string d = std::string(ENGINE_BINARY_DIR) + "/tests/player_messages_" + name + "_" +
                          std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    const std::string exe = d + "/player";
    remove(exe.c_str());
    if (link(MessagesPlayerPath().c_str(), exe.c_str()) != 0) {
        std::ifstream src(MessagesPlayerPath(), std::ios::binary);
        std::ofstream dst(exe, std::ios::binary);
        dst << src.rdbuf();
        dst.close();
        chmod(exe.c_str(), 0755);
    }
    if (!conf.empty()) {
        mkdir((d + "/data").c_str(), 0755);
        std::ofstream c(d + "/data/player.conf");
        c << conf;
    }
    return d;
}

// Every refused command line names what it refused and exits with 2,
// before any window opens.
TEST(PlayerMessages, UsageErrorNamesTheBadArgument) {
    struct Case {
        std::vector<std::string> args;
        const char *named;
    } cases[] = {
        {{"--frames", "ten"}, "\"ten\""},
        {{"--frames", "-3"}, "\"-3\""},
        {{"--size", "10x10"}, "\"10x10\""},
        {{"--size", "640"}, "\"640\""},
        {{"--screenshot-at", "0", "a.png"}, "\"0\""},
        {{"--fast"}, "\"--fast\""},
        {{"--offline", "scene.wox"}, "\"scene.wox\""},
        {{"--frames"}, "--frames needs a value"},
        {{"--screenshot-at", "3"}, "--screenshot-at needs"},
        {{"--frames", "10", "--screenshot-at", "50", "a.png"}, "\"50\" for --screenshot-at"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        const MessagesRun run = MessagesPlayer(MessagesPlayerPath(), c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: player"), std::string::npos) << run.err;
    }
}

// A normal run of the demo on a machine without a display, nothing set in
// the environment: the player finds the offscreen driver by itself and
// prints nothing that looks like a fault (no driver's announcements).
TEST(PlayerMessages, PlainRunWithoutADisplayIsQuiet) {
    const MessagesRun run =
        MessagesPlayer(MessagesPlayerPath(), {"--frames", "3", "--size", "64x48", "--offline"},
                       {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "mesa_glthread", "MESA_DEBUG"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char *word : {"ATTENTION", "error", "XDG_RUNTIME_DIR", "failed"})
        EXPECT_EQ(run.err.find(word), std::string::npos) << word << " in: " << run.err;
}

// A machine without a sound device: the player says in one line that sound
// is off, not the sound libraries' own errors, and plays the scene silently.
TEST(PlayerMessages, NoSoundDeviceIsOneLine) {
    // OpenAL tries ALSA alone, and ALSA's configuration names no device.
    const std::string conf = std::string(ENGINE_BINARY_DIR) + "/tests/player_messages_nosound_" +
                             std::to_string(getpid()) + ".conf";
    { std::ofstream(conf) << "\n"; }
    const MessagesRun run = MessagesPlayer(MessagesPlayerPath(), {"--frames", "3", "--size", "32x24", "--offline"},
                                           {"ALSOFT_DRIVERS=alsa", "ALSA_CONFIG_PATH=" + conf});
    remove(conf.c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string line = "sound is off: no sound device could be opened\n";
    const size_t at = run.err.find(line);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("AL lib"), std::string::npos) << run.err;
}

// Without its configuration, or with an empty first line, no scene is named:
// the player says so in the README's words and plays its frames; a first
// line that names a folder is named as a folder.
TEST(PlayerMessages, ConfigurationWithoutASceneIsNamed) {
    std::ifstream readme(std::string(ENGINE_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    struct Case {
        const char *name;
        const char *conf;  // "" for no data/player.conf at all
        const char *said;  // what the player and the README say
    } cases[] = {
        {"noconf", "", "player: no scene named in data/player.conf"},
        {"emptyline", "\n.\nwindow\n", "player: no scene named in data/player.conf"},
        {"folder", "data\n.\nwindow\n", "is a folder, not a scene file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = MessagesInstall(c.name, c.conf);
        const MessagesRun run = MessagesPlayer(d + "/player", {"--frames", "1", "--size", "32x24", "--offline"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("header: truncated"), std::string::npos) << run.err;
        EXPECT_NE(text.str().find(c.said), std::string::npos) << "the README says what the player says";
    }
}

// A screenshot that cannot be written is named and fails the run; one that
// can is written and the run succeeds.
TEST(PlayerMessages, UnwritableScreenshotExitsNonZero) {
    const std::string d = MessagesInstall("shot", "data/box.wox\n.\nwindow\n");
    const PlayerSceneBox box = {true, "BOX", 0, 0.5f, 0, 1, 1, 1, 1023};
    ASSERT_TRUE(WritePlayerScene((d + "/data/box.wox").c_str(), &box, 1, nullptr, nullptr, 0));
    const std::string bad = d + "/no_such_folder/shot.png";
    const MessagesRun failed =
        MessagesPlayer(d + "/player", {"--frames", "2", "--size", "32x24", "--offline", "--screenshot", bad});
    EXPECT_NE(failed.status, 0) << failed.err;
    EXPECT_NE(failed.status, -1) << "it exits by itself";
    EXPECT_NE(failed.err.find(bad), std::string::npos) << failed.err;
    const MessagesRun at = MessagesPlayer(
        d + "/player", {"--frames", "3", "--size", "32x24", "--offline", "--screenshot-at", "1", bad});
    EXPECT_NE(at.status, 0) << at.err;
    const std::string good = d + "/shot.png";
    remove(good.c_str());
    const MessagesRun written =
        MessagesPlayer(d + "/player", {"--frames", "2", "--size", "32x24", "--offline", "--screenshot", good});
    EXPECT_EQ(written.status, 0) << written.err;
    struct stat st;
    EXPECT_EQ(stat(good.c_str(), &st), 0);
}

}  // namespace
