#include "app/prog.h"

#include "frame/editor_view.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/frame.h"
#include "app/main_init.h"
#include "app/scene_load.h"
#include "app/shell.h"
#include "core/png.h"
#include "core/strings.h"
#include "frame/background.h"
#include "frame/frame_details.h"
#include "frame/frame_draw.h"
#include "gui/fonte.h"
#include "physics/deformable.h"
#include "physics/physics_env.h"
#include "platform/input.h"
#include "procedural/metaballs.h"
#include "procedural/particles.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/scene_hooks.h"
#include "scene/scene_passes.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_net.h"
#include "builtins/builtins_sound.h"
#include "builtins/engine_hooks.h"
#include "script/script_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

char FILENAMEWOX[1024];
char EXEPATH[1024];
int32_t full;
int32_t PlayerMaxFrames = 0;
int32_t PlayerFrameCount = 0;
char PlayerScreenshotFile[1024];
int32_t PlayerShotCount = 0;
int32_t PlayerShotFrame[PLAYER_SHOTS];
char PlayerShotFile[PLAYER_SHOTS][1024];
int32_t PlayerWindowWidth = 0, PlayerWindowHeight = 0;
int32_t tag_loaded = 0;
bool PlayerShotFailed = false;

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

void SceneFolderOf(const char *scene, const char *fallback, char *out, size_t size) {
    size_t len = strlen(scene);
    size_t split = 0;
    for (size_t i = len; i-- > 1;)
        if (scene[i] == '/') {
            split = i;
            break;
        }
    if (split)
        snprintf(out, size, "%.*s", (int)split, scene);
    else
        snprintf(out, size, "%s", fallback);
}

uint8_t FontzByte(uint8_t c) { return c < 128 ? (uint8_t)(255 - c / 4) : (uint8_t)(63 - c / 4); }

namespace {

// One of the two bitmap fonts from the font image the program holds; dark
// turns it into the dark-on-light copy.
void LoadProgramFont(Fonte &f, int texture, bool dark) {
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    READ_PNG_FROM_MEM((const char *)PlayerFontImage, PlayerFontImage_size, &img, 0);
    if (!img.data || img.grey || img.width == 0 || img.height == 0) {
        free(img.data);
        return;
    }
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    if (dark) {
        size_t n = (size_t)img.width * img.height;
        for (size_t i = 0; i < n; i++)
            for (int c = 0; c < 3; c++) img.data[4 * i + c] = FontzByte(img.data[4 * i + c]);
    }
    f.SetAPI(&Render);
    // MemLoad takes the pixels over, or leaves them with us when it refuses.
    if (!f.MemLoad((char *)img.data, (int)img.width, (int)img.height, nullptr, texture)) free(img.data);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    f.SetEspace(2);
    f.SetEspacement(0);
}

// The frame shown once the scene is loaded: texture 1023 in white over the
// whole render size.
void WhiteFrame() {
    if (!Render.BEGIN()) return;
    Render.ClearVideoAndZBuffer();
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetTexture(1023);
    Render.Quad(0, 0, (float)RENDERX, (float)RENDERY, 0, 0, 1, 1, 1, 1, 1);
    Render.Flush();
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.END();
    Render.FlipDoubleBuffer();
}

}  // namespace

bool PlayerStartUp(const char *scene) {
    // The interface font is rasterised meanwhile, for MAIN_INIT.
    StartInterfaceFont();
    // Scenes grow their plants and physics as they load, scripts reach the
    // built-ins, meshes release their buffers: every call up the engine.
    // The frame draws every phase.
    InstallEngineHooks();
    FrameHooks = PlayerFrameHooks();
    Render.presentFrame = SwapBuffers;
    RandomTexture();
    srand((unsigned)time(nullptr));
    char lines[3][1024];
    // A missing file or line counts as empty.
    ReadPlayerConf(PLAYER_CONF, lines);
    if (scene) snprintf(lines[0], sizeof(lines[0]), "%s", scene);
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

    ENVLoadTexture2(0, 0, &ptr_enviro, &ptr_enviro_glow);
    InitBack();
    Scene.resetClones();
    memcpy(CommandLine, FILENAMEWOX, sizeof(CommandLine));
    SceneFolderOf(CommandLine, ExecutablePath, wox_file_directory, sizeof(wox_file_directory));
    snprintf(current_path, sizeof(current_path), "%s", wox_file_directory);
    int n = snprintf(the_name_of_the_bisounours, sizeof(the_name_of_the_bisounours), "%s/", wox_file_directory);
    if (n < 0 || n >= (int)sizeof(the_name_of_the_bisounours)) the_name_of_the_bisounours[0] = 0;

    Scene.Animation = &Anim;
    RESETANIM();
    ANIM_Init();
    AnimScriptInit();
    memcpy(path_at_launch, current_path, sizeof(path_at_launch));

    LEVELEDIT_TIME_DT = 1.0f;
    if (!MAIN_INIT()) return false;
    RENDERX = WPRIMARY = Render.GetWidth();
    RENDERY = HPRIMARY = Render.GetHeight();
    Scene.LoadProgress = fnct_progress_loadwox;
    LOAD_WOX(CommandLine);
    WhiteFrame();

    ANIM = 1;
    ANIM_DT = 0.0f;
    LEVELEDIT_TIME_DT = 1.0f;
    for (int i = 0; i < 8192; i++) TagAdded[i] = -666;
    for (int j = 0; j < Scene.nbAddedObjects && j < WOX_MAX_OBJECTS; j++) {
        CObject3D *o = Scene.addedObjects[j];
        Scene.AddedVisible[j] = (o && strcmp(o->Name, "TAG") == 0) ? 0 : 1;
        Scene.AddedAnimated[j] = 1;
    }
    tag_loaded = 1;
    setParticulesEngine();
    LoadProgramFont(font, 2013, false);
    LoadProgramFont(fontz, 2023, true);
    StartScriptAnim();
    TimeInit();
    PlayerFrameCount = 0;
    return true;
}

void PlayerShutDown() {
    // What the scene script leaves running when the player quits (no CLOSE
    // runs then): its network game (released, not left: the peers see its
    // links lost as at the end of the process), the tracker and the sound
    // device, with the threads they hold, its physics worlds, bodies and
    // ragdolls, and the effects it made; then the buffers and the video
    // state the start-up made, while the window's context is still current.
    TCP_NET_release();
    StopScriptAudio();
    PhysicsScriptEndResets(&Scene);
    Scene.clean_shaders();
    // The systems the script made keep the shared particle effects and their
    // own buffers of this context: they go before the effects, or a later
    // animated frame would draw them through released effects.
    FreeParticleSystems();
    killParticulesEngine();
    Scene.Clean();
    Scene.Kill();
    ForgetDeformables();
    ANIM_Kill();
    free(ptr_enviro);
    free(ptr_enviro_glow);
    ptr_enviro = ptr_enviro_glow = nullptr;
    probe.data = nullptr;
    vbEnv.Release();
    vbArrow.Release();
    // The plants' shared effects hold programs of this window's context: a
    // later start, in a new window, makes them again.
    FreeVegetalEffects();
    Render.FreeVideo();
    AnimScript(0);
    CleanDebug();
}

void GAMES_PROGRAMME_PRINCIPAL() {
    if (!PlayerStartUp(nullptr)) return;
    for (;;) {
        bool more = FrameLoopTurn();
        PlayerFrameCount++;
        if (!more) break;
        if (PlayerMaxFrames > 0 && PlayerFrameCount >= PlayerMaxFrames) break;
    }
    PlayerShutDown();
}

// Writes the frame being drawn to the --screenshot file, before it is
// presented; true when a file was asked for.
bool SaveScreenshot() { return SaveScreenshot(PlayerScreenshotFile); }

bool SaveScreenshot(const char *path) {
    if (!path || !path[0]) return false;
    if (!Render.videoInitialised) {
        Render.windowWidth = WX;
        Render.windowHeight = WY;
    }
    // The shot is of the window, WX x WY: a probe render earlier in the
    // frame leaves the renderer's size fields at its surface's size, and
    // they stay so until the next frame sets them for the window again.
    const int32_t keptW = Render.windowWidth, keptH = Render.windowHeight;
    Render.windowWidth = WX;
    Render.windowHeight = WY;
    // These files are read back by whoever asked for them: deflated at
    // zlib's fastest level, the same pixels in about a quarter of the time.
    const bool written = Render.SaveScreenPNGAs(path, PNG_LEVEL_FAST);
    Render.windowWidth = keptW;
    Render.windowHeight = keptH;
    if (!written) {
        fprintf(stderr, "player: cannot write the screenshot %s\n", path);
        PlayerShotFailed = true;
    }
    return true;
}
