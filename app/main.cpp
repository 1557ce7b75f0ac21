// The player: runs the scene named in "data/player.conf".
#include "app/prog.h"
#include "app/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void Usage() {
    fprintf(stderr, "usage: player [--frames N]\n"
                    "  --frames N   quit by itself after N frames\n");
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
