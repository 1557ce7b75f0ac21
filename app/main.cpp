// The player: runs the scene named in "data/player.conf".
#include "app/prog.h"
#include "app/shell.h"
#include "script/builtins/builtins_net.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static void Usage() {
    fprintf(stderr, "usage: player [--frames N] [--size WxH] [--screenshot FILE] [--screenshot-at N FILE]... [--offline]\n"
                    "  --frames N               quit by itself after N frames\n"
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
        bool ok = true;
        if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            const long n = FrameCount(argv[++i]);
            ok = n >= 0;
            PlayerMaxFrames = (int32_t)n;
        } else if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            ok = KeepShotPath(argv[++i], PlayerScreenshotFile, sizeof(PlayerScreenshotFile));
        } else if (strcmp(argv[i], "--screenshot-at") == 0 && i + 2 < argc && PlayerShotCount < PLAYER_SHOTS) {
            const long n = FrameCount(argv[++i]);
            const int k = PlayerShotCount;
            ok = n > 0 && KeepShotPath(argv[++i], PlayerShotFile[k], sizeof(PlayerShotFile[k]));
            PlayerShotFrame[k] = (int32_t)n;
            PlayerShotCount++;
        } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            ok = WindowSize(argv[++i], &PlayerWindowWidth, &PlayerWindowHeight);
        } else if (strcmp(argv[i], "--offline") == 0) {
            NetOffline = true;
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            Usage();
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            Usage();
            return 2;
        }
    }
    return ShellStart() ? 0 : 1;
}
