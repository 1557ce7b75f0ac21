// The player: runs the scene named in "data/player.conf".
#include "app/prog.h"
#include "app/shell.h"
#include "builtins/builtins_net.h"
#include "builtins/services_threads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static void Usage() {
    fprintf(stderr, "usage: player [--frames N] [--size WxH] [--screenshot FILE] [--screenshot-at N FILE]... [--offline]\n"
                    "  --frames N               quit by itself after N frames (0: play until Escape)\n"
                    "  --size WxH               a window of W by H pixels (16 to 8192 each)\n"
                    "  --screenshot FILE        write the last frame to FILE as PNG\n"
                    "  --screenshot-at N FILE   write frame N (1 for the first) to FILE as PNG;\n"
                    "                           up to 8 times\n"
                    "  --offline                no network: the scene finds no other player\n");
}

// A frame count of the command line, 0 to 1e9; -1 when it is not one.
static long FrameCount(const char *text) {
    char *end = nullptr;
    const long n = strtol(text, &end, 10);
    return !end || end == text || *end || n < 0 || n > 1000000000L ? -1 : n;
}

// A window size "WxH", each side 16 to 8192; false when it is not one.
static bool WindowSize(const char *text, int32_t *w, int32_t *h) {
    char *end = nullptr;
    const long a = strtol(text, &end, 10);
    if (!end || end == text || *end != 'x') return false;
    const char *second = end + 1;
    const long b = strtol(second, &end, 10);
    if (!end || end == second || *end || a < 16 || b < 16 || a > 8192 || b > 8192) return false;
    *w = (int32_t)a;
    *h = (int32_t)b;
    return true;
}

// Keeps a screenshot path. The shell changes to the application folder, so
// a relative path is made absolute from where the player was started.
static bool KeepShotPath(const char *path, char *out, size_t size) {
    if (!*path || strlen(path) >= size) return false;
    char cwd[1024];
    int n;
    if (path[0] != '/' && getcwd(cwd, sizeof(cwd)))
        n = snprintf(out, size, "%s/%s", cwd, path);
    else
        n = snprintf(out, size, "%s", path);
    return n >= 0 && n < (int)size;
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *flag = argv[i];
        // The values each flag takes; a flag given without them is named as such.
        const int values = !strcmp(flag, "--screenshot-at") ? 2
                           : (!strcmp(flag, "--frames") || !strcmp(flag, "--screenshot") || !strcmp(flag, "--size")) ? 1
                                                                                                                       : 0;
        if (values > 0 && i + values >= argc) {
            fprintf(stderr, "player: %s needs %s\n", flag, values == 2 ? "a frame number and a file" : "a value");
            Usage();
            return 2;
        }
        bool ok = true;
        const char *bad = flag;
        if (strcmp(flag, "--frames") == 0) {
            bad = argv[++i];
            const long n = FrameCount(bad);
            ok = n >= 0;
            PlayerMaxFrames = (int32_t)n;
        } else if (strcmp(flag, "--screenshot") == 0) {
            bad = argv[++i];
            ok = KeepShotPath(bad, PlayerScreenshotFile, sizeof(PlayerScreenshotFile));
        } else if (strcmp(flag, "--screenshot-at") == 0) {
            if (PlayerShotCount >= PLAYER_SHOTS) {
                fprintf(stderr, "player: --screenshot-at is given more than %d times\n", PLAYER_SHOTS);
                Usage();
                return 2;
            }
            bad = argv[++i];
            const long n = FrameCount(bad);
            const int k = PlayerShotCount;
            ok = n > 0;
            if (ok) {
                bad = argv[++i];
                ok = KeepShotPath(bad, PlayerShotFile[k], sizeof(PlayerShotFile[k]));
            }
            PlayerShotFrame[k] = (int32_t)n;
            PlayerShotCount++;
        } else if (strcmp(flag, "--size") == 0) {
            bad = argv[++i];
            ok = WindowSize(bad, &PlayerWindowWidth, &PlayerWindowHeight);
        } else if (strcmp(flag, "--offline") == 0) {
            NetOffline = true;
        } else if (strcmp(flag, "--help") == 0 || strcmp(flag, "-h") == 0) {
            Usage();
            return 0;
        } else {
            fprintf(stderr, "player: unknown argument \"%s\"\n", flag);
            Usage();
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "player: bad value \"%s\" for %s\n", bad, flag);
            Usage();
            return 2;
        }
    }
    // A screenshot of a frame after the last one would never be written.
    for (int k = 0; k < PlayerShotCount && PlayerMaxFrames > 0; k++)
        if (PlayerShotFrame[k] > PlayerMaxFrames) {
            fprintf(stderr, "player: bad value \"%d\" for --screenshot-at: the run ends at frame %d (--frames)\n",
                    (int)PlayerShotFrame[k], (int)PlayerMaxFrames);
            Usage();
            return 2;
        }
    if (!ShellStart()) return 1;
    // A screenshot asked for and not written fails the run.
    const int status = PlayerShotFailed ? 1 : 0;
    // A script thread that never ended still runs the scene's program, whose
    // memory its release kept for it: the process ends here, without the
    // exit-time clean-up that would destroy the engine's objects under the
    // thread and count the kept memory as lost.
    if (!ScriptThreadsIdle(0.0)) {
        fflush(nullptr);
        _exit(status);
    }
    return status;
}
