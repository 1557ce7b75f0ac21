#include "app/prog.h"

#include "app/input.h"
#include "app/shell.h"
#include "procedural/metaballs.h"
#include "procedural/vegetal.h"
#include "render/3d_api_base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

char FILENAMEWOX[1024];
char EXEPATH[1024];
char ExecutablePath[1024];
char str_directory_wox[1024];
int32_t full;
float LEVELEDIT_TIME_DT = 1.0f;
int32_t LEVEL_HIGHLIGHT = 0;
int32_t RENDERX = 0, RENDERY = 0;
char current_path[1024];
char current_path_textures[1024];
int32_t PlayerMaxFrames = 0;
int32_t PlayerFrameCount = 0;
char PlayerScreenshotFile[1024];

int ReadPlayerConf(const char *path, char lines[3][1024]) {
    for (int i = 0; i < 3; i++) lines[i][0] = 0;
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    int n = 0;
    for (; n < 3; n++) {
        if (!fgets(lines[n], 1024, f)) {
            lines[n][0] = 0;
            break;
        }
        str_c(lines[n]);
    }
    fclose(f);
    return n;
}

void GAMES_PROGRAMME_PRINCIPAL() {
    srand((unsigned)time(nullptr));
    char lines[3][1024];
    ReadPlayerConf("data/player.conf", lines);
    memcpy(FILENAMEWOX, lines[0], sizeof(FILENAMEWOX));
    memcpy(EXEPATH, lines[1], sizeof(EXEPATH));
    LOWRESOLUTION = 0;
    full = 0;
    if (strcmp(lines[2], "fullscreen") == 0) full = 1;
    if (strcmp(lines[2], "fullscreenlowres") == 0) {
        full = 1;
        LOWRESOLUTION = 1;
    }
    memcpy(ExecutablePath, EXEPATH, sizeof(ExecutablePath));

    LEVELEDIT_TIME_DT = 1.0f;
    // The editor's metaball preview starts with no charges.
    METABALLS.Init();
    // Scenes grow their plants as they load.
    InstallScenePlantHooks();
    TimeInit();
    PlayerFrameCount = 0;
    bool shot = false;
    while (ReadEvents()) {
        RENDERX = Render.GetWidth();
        RENDERY = Render.GetHeight();
        ClearWindowGrey();
        if (PlayerMaxFrames > 0 && PlayerFrameCount + 1 >= PlayerMaxFrames) shot = SaveScreenshot();
        SwapBuffers();
        LEVELEDIT_TIME_DT = TimeGet();
        if (LEVELEDIT_TIME_DT > 100.0f) LEVELEDIT_TIME_DT = 1.0f;
        PlayerFrameCount++;
        if (PlayerMaxFrames > 0 && PlayerFrameCount >= PlayerMaxFrames) break;
    }
    if (!shot) SaveScreenshot();
}

// Writes the frame being drawn to the --screenshot file, before it is
// presented; true when a file was asked for.
bool SaveScreenshot() {
    if (!PlayerScreenshotFile[0]) return false;
    if (!Render.videoInitialised) {
        Render.windowWidth = WX;
        Render.windowHeight = WY;
    }
    if (!Render.SaveScreenPNGAs(PlayerScreenshotFile))
        fprintf(stderr, "player: cannot write the screenshot %s\n", PlayerScreenshotFile);
    return true;
}
