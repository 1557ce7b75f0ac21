// The player: runs the scene named in "data/player.conf".
#include "app/prog.h"
#include "app/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static void Usage() {
    fprintf(stderr, "usage: player [--frames N] [--screenshot FILE]\n"
                    "  --frames N          quit by itself after N frames\n"
                    "  --screenshot FILE   write the last frame to FILE as PNG\n");
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char *end = nullptr;
            long n = strtol(argv[++i], &end, 10);
            if (!end || *end || n < 0 || n > 1000000000L) {
                Usage();
                return 2;
            }
            PlayerMaxFrames = (int32_t)n;
        } else if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            const char *path = argv[++i];
            if (!*path || strlen(path) >= sizeof(PlayerScreenshotFile)) {
                Usage();
                return 2;
            }
            // The shell changes to the application folder: keep the path
            // relative to where the player was started.
            char cwd[1024];
            int n;
            if (path[0] != '/' && getcwd(cwd, sizeof(cwd)))
                n = snprintf(PlayerScreenshotFile, sizeof(PlayerScreenshotFile), "%s/%s", cwd, path);
            else
                n = snprintf(PlayerScreenshotFile, sizeof(PlayerScreenshotFile), "%s", path);
            if (n < 0 || n >= (int)sizeof(PlayerScreenshotFile)) {
                Usage();
                return 2;
            }
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    return ShellStart() ? 0 : 1;
}
