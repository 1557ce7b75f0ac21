#include "app/scene_load.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "anim/name_correct.h"
#include "app/frame.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "core/png.h"
#include "frame/background.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "procedural/metaballs.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/housekeeping.h"
#include "scene/property_text.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/scene_passes.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/builtins_secondary.h"
#include "builtins/scene_resets.h"
#include "builtins/scene_script_state.h"
#include "script/script_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>

IMAGE_DATAS imthumb_wox = {nullptr, 0, 0, 0, 0};
int32_t VEGETAL_SELECTED = -1;
int32_t xxDep = 0, yyDep = 0;
float zzZoom = 0.0f;

namespace {

// A world object's kind "EXTERIOR", and the lighting mode of an object drawn
// skinned or morphing.
const int32_t OBJECT_KIND_EXTERIOR = 2;
const int32_t OBJECT_LIGHTING_ANIMATED = 2;

// The zero thumbnail: 16 x 16 pixels of zero bytes.
void ZeroThumbnail() {
    free(imthumb_wox.data);
    imthumb_wox.data = (unsigned char *)calloc(16 * 16 * 4, 1);
    imthumb_wox.width = imthumb_wox.data ? 16 : 0;
    imthumb_wox.height = imthumb_wox.data ? 16 : 0;
    imthumb_wox.alpha = 0;
    imthumb_wox.grey = 0;
}

// The animation at rest: clock 0, stopped, key 0.
void AnimationAtRest() {
    ANIM_DT = 0.0f;
    ANIM = 0;
    Scene.AnimPlayed = 0;
    Anim.nKey = 0;
    Anim.nKeyMarked = 0;
}

}  // namespace

void ShowAddedButTags() {
    for (int j = 0; j < Scene.nbAddedObjects && j < WOX_MAX_OBJECTS; j++) {
        CObject3D *o = Scene.addedObjects[j];
        Scene.AddedVisible[j] = (o && strcmp(o->Name, "TAG") == 0) ? 0 : 1;
        Scene.AddedAnimated[j] = 1;
    }
}

int SplitScenePath(const char *full, char *folder, size_t folderSize, char *name, size_t nameSize) {
    size_t len = strlen(full);
    size_t split = 0;
    for (size_t i = len; i-- > 1;)
        if (full[i] == '/' || full[i] == '\\') {
            split = i;
            break;
        }
    if (folderSize) snprintf(folder, folderSize, "%.*s", (int)split, full);
    if (nameSize) snprintf(name, nameSize, "%s", split ? full + split + 1 : full);
    return (int)split;
}

void GetThumbNailWOX(const char *path) {
    free(imthumb_wox.data);
    imthumb_wox.data = nullptr;
    imthumb_wox.width = imthumb_wox.height = 0;
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        ZeroThumbnail();
        return;
    }
    static_assert(sizeof(WOXHeader) == 360, "header record");
    WOXHeader h;
    memset(&h, 0, sizeof(h));
    bool ok = fread(&h, 1, sizeof(h), f) == sizeof(h);
    if (ok) Scene.Header = h;
    if (ok && h.comment) ok = fseek(f, 4096, SEEK_CUR) == 0;
    bool decoded = false;
    if (ok && h.thumb) {
        int32_t n = 0;
        long at = ftell(f);
        long end = -1;
        if (at >= 0 && fseek(f, 0, SEEK_END) == 0) end = ftell(f);
        if (end >= 0 && fseek(f, at, SEEK_SET) == 0 && fread(&n, 4, 1, f) == 1 && n > 0 &&
            (long)n <= end - at - 4) {
            char *bytes = (char *)malloc((size_t)n);
            if (bytes && fread(bytes, 1, (size_t)n, f) == (size_t)n) {
                IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
                READ_PNG_FROM_MEM(bytes, (size_t)n, &img, 0);
                if (img.data && img.width > 0 && img.height > 0) {
                    imthumb_wox = img;
                    decoded = true;
                } else {
                    free(img.data);
                }
            }
            free(bytes);
        }
    }
    fclose(f);
    if (!decoded) ZeroThumbnail();
}

void UpdateSecondaryTexture(int w, int h) {
    int a = SecondarySurfaceSide(w), b = SecondarySurfaceSide(h);
    int side = a > b ? a : b;
    const int k = 50044 - 50038;
    Render.SetTileSecondary(50044, side);
    if (Render.videoInitialised) {
        Render.cleanRenderTexture(k);
        Render.setupRenderTexture(k, side, side);
    }
}

void LoadWOXModule(const char *, const char *, int) {}
// No operation of the player starts a scene module, so there is none to
// step or end.
void PlayWOXModule() {}
// Ending the module frees the script images of its run.
void StopWOXModule() { FREE_IMAGES(); }

namespace {

// Names why a scene was not loaded: no name at all (the start-up's comes from
// the first line of data/player.conf), a folder, or what the reader refused.
void ReportRefusedScene(const char *path, const char *full, int keep) {
    struct stat st;
    if (!path[0])
        fprintf(stderr, "player: %s\n", keep == 0 ? "no scene named in data/player.conf" : "no scene named");
    else if (!full)
        fprintf(stderr, "player: cannot load the scene %.200s: file name too long\n", path);
    else if (stat(full, &st) == 0 && S_ISDIR(st.st_mode))
        fprintf(stderr, "player: %.200s is a folder, not a scene file\n", full);
    else
        fprintf(stderr, "player: cannot load the scene %.200s: %s\n", full, WOXFileMessage);
}

}  // namespace

int LOAD_WOX(const char *path) { return LOAD_WOX(path, 0); }

int LOAD_WOX(const char *path, int keep) {
    if (!path) path = "";
    FLAG_NEWOBJECT = 0;
    Scene.ZFar = Render.farPlane;
    GetThumbNailWOX(path);
    TEXTURESHIFT = 0;
    Scene.TextureShift = 0;
    Decalage.Init(0, 0, 0);
    // Surfaces a script of the scene before made at other sizes are made
    // again at their own; the temporary one follows the window.
    if (Render.videoInitialised) Render.RestoreSurfaceSides(50044 - 50038);
    UpdateSecondaryTexture(Render.GetWidth(), Render.GetHeight());

    SKIP_RENDERSCENE = 0;
    if (AnimProg) AnimScript(0);
    init_anim_prog = 0;
    if (keep == 0) {
        // Every secondary-scene slot is freed; the list then holds none.
        freeAllSecondaryScenes();
        Scene.SecondaryScenes.Free();
        base_wox_variable = 1;
    } else {
        base_wox_variable = 0;
    }

    // Full path: a relative one is joined to the working folder. A path too
    // long for the buffers is not opened (it loads as a missing file).
    char full[1024];
    char cwd[4096];
    int n;
    if (path[0] == '/')
        n = snprintf(full, sizeof(full), "%s", path);
    else
        n = snprintf(full, sizeof(full), "%s/%s", getcwd(cwd, sizeof(cwd)) ? cwd : ".", path);
    bool fits = n >= 0 && n < (int)sizeof(full);
    if (!fits) full[0] = 0;
    char name[1024];
    PreviousNameOfWOX[0] = 0;
    snprintf(PreviousNameOfWOX, sizeof(PreviousNameOfWOX), "%s", NameOfWOX);
    SplitScenePath(full, str_directory_wox, sizeof(str_directory_wox), name, sizeof(name));
    if (base_wox_variable == 1) {
        int m = snprintf(the_name_of_the_bisounours, sizeof(the_name_of_the_bisounours), "%s/", str_directory_wox);
        if (m < 0 || m >= (int)sizeof(the_name_of_the_bisounours)) the_name_of_the_bisounours[0] = 0;
    }
    snprintf(NameOfWOX, sizeof(NameOfWOX), "%s", name);

    SUPERRENDU = Scene.FullRendering;
    processing_world_illumination = 1;
    Scene.resetClones();
    memset(Scene.AddedVisible, 1, sizeof(Scene.AddedVisible));
    memset(Scene.WorldVisible, 1, sizeof(Scene.WorldVisible));
    memset(Scene.AddedAnimated, 1, sizeof(Scene.AddedAnimated));
    memset(Scene.AddedLightActive, 1, sizeof(Scene.AddedLightActive));
    if (TAG_ANIM_EXECUTESCRIPT && ANIM == 1) StopScriptAnim();
    AnimationAtRest();
    ANIM_GetKey(-1);
    SCENE_CALCULATED = 0;
    Scene.FullRendering = 0;
    AnimScript(0);
    ANIM_Kill();
    Scene.ShadowBSP = 0;
    Scene.SetParams(18);

    unsigned options = (unsigned)Scene.LoadFlags;
    if (keep == 1 && Scene.ShadowsMethod == 1) options |= WOX_LOAD_SHADOWS_2;
    // A name that does not fit is loaded as a missing file: the scene is
    // emptied all the same.
    int loaded = Scene.Load(fits ? full : nullptr, options);
    // A refused file leaves the empty scene (and a 0 result).
    const bool refused = WOXFileRefused();
    if (refused) ReportRefusedScene(path, fits ? full : nullptr, keep);

    // Lighting: a scene whose file carries complete lighting keeps it, and
    // gets here the light trees the file does not carry (the sun's when a
    // world object without skeleton or morph keys, not exterior, is in the
    // animated lighting mode); one that asks for lighting (lighting flag 1)
    // without carrying it is lit here step by step; any other scene is drawn
    // unlit.
    if (loaded == 1 && Scene.FullRendering) {
        bool sun = false;
        for (int j = 0; j < Scene.nbObjects && j < WOX_MAX_OBJECTS && !sun; j++) {
            const CObject3D *o = Scene.objects[j];
            sun = o && !Scene.skeletons[j] && o->nKeys == 0 && o->Env != OBJECT_KIND_EXTERIOR &&
                  o->LightingMode == OBJECT_LIGHTING_ANIMATED;
        }
        if (sun) Scene.CalculeBSPDayLight();
        for (int k = 0; k < Render.nLights && k < WOX_MAX_LIGHT_TREES; k++) Scene.CalculeBSPLight(k, 1.0f, 0.5f);
        // The accumulator the builds shared (room for 150,000 vertices) goes
        // with them.
        Scene.CleanGenerators();
    } else if (loaded == 0) {
        Scene.LightAfterLoad(0);
    }
    // The effects need the renderer's context.
    if (Scene.API && Render.videoInitialised) Scene.shaders_init();
    for (int pass = 0; pass < 2 && Scene.FullRendering; pass++) {
        int count = pass ? Scene.nbAddedObjects : Scene.nbObjects;
        CObject3D **table = pass ? Scene.addedObjects : Scene.objects;
        for (int j = 0; j < count && j < WOX_MAX_OBJECTS && Scene.FullRendering; j++) {
            CObject3D *o = table[j];
            if (!o) continue;
            for (int f = 0; f < o->nFaces; f++)
                if (!Render.IsActiveTexture(o->Faces[f].nT)) {
                    Scene.FullRendering = 0;
                    break;
                }
        }
    }
    SetAnimUpdate();
    CALC_METABALLS = 1;
    if (Scene.FullRendering) Scene.Boxes();
    for (int j = 0; j < Scene.nbAddedObjects && j < WOX_MAX_OBJECTS; j++) FSM_Execute(&Scene, j, 0);
    // Nothing of a refused file runs: its script is never compiled.
    snprintf(Text_comment, sizeof(Text_comment), "%s", refused ? "" : Scene.Comment);
    if (!refused && Scene.ScriptText && Scene.ScriptText[0])
        snprintf(Text_script_anim, sizeof(Text_script_anim), "%s", Scene.ScriptText);
    else
        Text_script_anim[0] = 0;
    // A lit scene: the plant shadows on the exterior world objects and the
    // projected light maps of the emitting ones, built once per load (the
    // overlay pass draws them only while the scene is lit).
    if (Scene.FullRendering) {
        SCENE_CALCULATED = 1;
        if (!refused && Scene.API && Render.videoInitialised) {
            Scene.ShadowMapsVegetalsKill();
            Scene.LightMapsKill();
            Scene.ShadowMapsVegetalsInit();
            Scene.LightMapsInit();
        }
    }

    TOGGLE_GREEN = 0;
    InitScene();
    TOGGLE_ADDED = 0;
    lastWO = -1;
    lastsWO = Scene.firstSelectedWorldObject;
    last_toggle = 0;
    processing_world_illumination = 0;
    VEGETAL_SELECTED = -1;
    // The scene script's diagnostics are dropped (the diagnostics stay in
    // the mode they are in, 0 unless a script checks itself).
    if (Text_script_anim[0]) AnimScript(1);

    for (int j = 0; j < Scene.nbObjects && j < WOX_MAX_OBJECTS; j++) NameCorrect(Scene.objects[j]);
    for (int j = 0; j < Scene.nbAddedObjects && j < WOX_MAX_OBJECTS; j++) aNameCorrect(Scene.addedObjects[j]);
    ResetLoadedObjects(&Scene);
    if (Scene.EditTarget >= 0) TOGGLE_ADDED = Scene.EditTarget;

    MACHINE_STATE = 1;
    Scene.resetClones();
    SUPERRENDU = Scene.FullRendering;
    if (!Scene.FullRendering) {
        for (int j = 0; j < Scene.nbAddedObjects && j < WOX_MAX_OBJECTS; j++) Scene.SRCleanWOAdded(j);
        for (int j = 0; j < Scene.nbObjects && j < WOX_MAX_OBJECTS; j++) Scene.SRCleanWO(j);
    }
    nThunderBolts = 0;

    for (int j = 0; j < Scene.nbObjects && j < WOX_MAX_OBJECTS; j++) {
        CObject3D *o = Scene.objects[j];
        if (!o) continue;
        o->NavPartner = SearchNavigationMesh(j);
        o->ShadowCaster = 1;
        o->Radius = o->CalculateRadius();
    }
    for (int j = 0; j < Scene.nbAddedObjects && j < WOX_MAX_OBJECTS; j++) {
        CObject3D *o = Scene.addedObjects[j];
        if (!o) continue;
        o->NavPartner = SearchNavigationMeshAdded(j);
        FSM_Execute(&Scene, j, 0);
        o->ShadowCaster = 1;
        Scene.WorldVisible[j] = 1;
        o->Radius = o->CalculateRadius();
    }
    for (int j = 0; j < Scene.nbAddedObjects && j < WOX_MAX_OBJECTS; j++) {
        CObject3D *o = Scene.addedObjects[j];
        Scene.AddedVisible[j] = 1;
        if (!o) continue;
        if (strcmp(o->Name, "TAG") == 0 || strstr(o->Name, "NAV")) Scene.AddedVisible[j] = 0;
        o->Calculate();
        SetLocalBounds(o);
        // The edit tools read an added object's sizes from its box.
        o->Box[0] = o->LocalMin.x;
        o->Box[1] = o->LocalMax.x;
        o->Box[2] = o->LocalMin.y;
        o->Box[3] = o->LocalMax.y;
        o->Box[4] = o->LocalMin.z;
        o->Box[5] = o->LocalMax.z;
    }
    Scene.Boxes();
    METABALLS_PERCENT = Scene.MetaballsPercent;
    METABALLS_POTENTIEL = Scene.MetaballsPotential;
    TimeInit();
    return loaded;
}

void ServeStopRequest() {
    load_another_wox = SCENE_SWITCH_NONE;
    memset(Scene.AddedVisible, 1, sizeof(Scene.AddedVisible));
    memset(Scene.WorldVisible, 1, sizeof(Scene.WorldVisible));
    memset(Scene.AddedAnimated, 1, sizeof(Scene.AddedAnimated));
    if (TAG_ANIM_EXECUTESCRIPT) StopScriptAnim();
    AnimationAtRest();
    ANIM_GetKey(0);
}

bool ServeSwitchRequest() {
    load_another_wox = SCENE_SWITCH_NONE;
    StopScriptAnim();
    AnimScript(0);
    // What the scene being left built after its load, freed while its
    // plants and objects are still the ones counted: the next load counts
    // its own.
    Render.ReleaseLightmaps();
    Scene.ShadowMapsVegetalsKill();
    Scene.LightMapsKill();
    FILE *f = wox_file_to_load[0] ? fopen(wox_file_to_load, "rb") : nullptr;
    if (!f) {
        ServeStopRequest();
        return false;
    }
    fclose(f);
    LOAD_WOX(wox_file_to_load, 1);
    ShowAddedButTags();
    Scene.firstSelectedWorldObject = 0;
    ANIM = 1;
    ANIM_DT = 0.0f;
    LEVELEDIT_TIME_DT = 1.0f;
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) TagAdded[i] = -666;
    if (TAG_ANIM_EXECUTESCRIPT) StartScriptAnim();
    TimeInit();
    return true;
}
