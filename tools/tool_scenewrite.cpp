// Writes the player's scenes with the scene writer.
//
//   scenewrite demo OUT.wox          the demo scene (a lit room with falling bodies)
//   scenewrite script OUT.wox FILE [TEXTURE]
//                                    one box (added object 0), one white
//                                    point light (light 0, above the box,
//                                    which the script may move) and one
//                                    white texture (slot 0) with the scene
//                                    script of FILE (kept as a scene file
//                                    keeps it: no enclosing braces, '$' for
//                                    '"'); the box's faces use texture
//                                    TEXTURE (0 by default; 1023 is the
//                                    player's white texture, which has no
//                                    bump map for the lit draw)
#include "app/demo_scenes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    if (argc >= 3 && !strcmp(argv[1], "demo")) return WriteDemoScene(argv[2]) ? 0 : 1;
    if (argc >= 4 && !strcmp(argv[1], "script")) {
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
        const int texture = argc >= 5 ? atoi(argv[4]) : 0;
        const PlayerSceneBox box = {true, "BOX", 0, 0.5f, 0, 1, 1, 1, texture};
        const PlayerSceneLight light = {0, -4, 0, 1, 1, 1};
        return WritePlayerScene(argv[2], &box, 1, text.c_str(), nullptr, 0, false, &light, 1, 0) ? 0 : 1;
    }
    fprintf(stderr, "usage: scenewrite demo OUT.wox | scenewrite script OUT.wox FILE [TEXTURE]\n");
    return 2;
}
