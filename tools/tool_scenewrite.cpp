// Writes the player's scenes with the scene writer.
//
//   scenewrite demo OUT.wox          the demo scene (a lit room with falling bodies)
//   scenewrite script OUT.wox FILE [TEXTURE] [--sounds]
//                                    one box (added object 0), one white
//                                    point light (light 0, above the box,
//                                    which the script may move) and one
//                                    white texture (slot 0) with the scene
//                                    script of FILE (kept as a scene file
//                                    keeps it: no enclosing braces, '$' for
//                                    '"'); the box's faces use texture
//                                    TEXTURE (0 by default; 1023 is the
//                                    player's white texture, which has no
//                                    bump map for the lit draw); --sounds
//                                    adds the demo's song and its two
//                                    collision sounds as the inside files
//                                    fx_song.mod, fx_clack.wav and
//                                    fx_bong.wav
#include "app/demo_scenes.h"
#include "app/demo_showcase_fx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc >= 3 && !strcmp(argv[1], "demo")) return WriteDemoScene(argv[2]) ? 0 : 1;
    if (argc >= 4 && !strcmp(argv[1], "script")) {
        int texture = 0;
        bool sounds = false, usage = false;
        for (int i = 4; i < argc; i++) {
            if (!strcmp(argv[i], "--sounds")) sounds = true;
            else if (i == 4) texture = atoi(argv[i]);
            else usage = true;
        }
        if (!usage) {
            FILE *f = fopen(argv[3], "rb");
            if (!f) {
                fprintf(stderr, "scenewrite: cannot read %s\n", argv[3]);
                return 1;
            }
            std::string text;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
            fclose(f);
            const PlayerSceneBox box = {true, "BOX", 0, 0.5f, 0, 1, 1, 1, texture};
            const PlayerSceneLight light = {0, -4, 0, 1, 1, 1};
            const std::vector<uint8_t> song = DemoFxSong(), clack = DemoFxWav(190.0f, 420.0f, 0.8f, 0.22f),
                                       bong = DemoFxWav(523.0f, 784.0f, 0.15f, 0.5f);
            const PlayerSceneFile files[3] = {{DEMO_FX_SONG, song.data(), (int)song.size()},
                                              {DEMO_FX_CLACK, clack.data(), (int)clack.size()},
                                              {DEMO_FX_BONG, bong.data(), (int)bong.size()}};
            return WritePlayerScene(argv[2], &box, 1, text.c_str(), nullptr, 0, false, &light, 1, 0, false, false,
                                    files, sounds ? 3 : 0)
                       ? 0
                       : 1;
        }
    }
    fprintf(stderr, "usage: scenewrite demo OUT.wox | scenewrite script OUT.wox FILE [TEXTURE] [--sounds]\n");
    return 2;
}
