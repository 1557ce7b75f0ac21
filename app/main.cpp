// The player: runs the scene named in "data/player.conf".
#include "app/prog.h"
#include "app/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static void Usage() {
    fprintf(stderr, "usage: player [--frames N] [--screenshot FILE] [--screenshot-at N FILE]\n"
                    "  --frames N               quit by itself after N frames\n"
                    "  --screenshot FILE        write the last frame to FILE as PNG\n"
                    "  --screenshot-at N FILE   write frame N (1 for the first) to FILE as PNG\n");
}

// A frame count of the command line, 0 to 1e9; -1 when it is not one.
static long FrameCount(const char *text) {
    char *end = nullptr;
    const long n = strtol(text, &end, 10);
    return !end || end == text || *end || n < 0 || n > 1000000000L ? -1 : n;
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
        } else if (strcmp(argv[i], "--screenshot-at") == 0 && i + 2 < argc) {
            const long n = FrameCount(argv[++i]);
            ok = n > 0 && KeepShotPath(argv[++i], PlayerShotFile, sizeof(PlayerShotFile));
            PlayerShotFrame = (int32_t)n;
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
