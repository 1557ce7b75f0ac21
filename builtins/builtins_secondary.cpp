// The secondary-scene slot table: loading a scene file into a slot (with
// containers of its own or sharing the main scene's), freeing a slot and
// handing a shared scene on to its duplicates, duplicating a slot, finding
// the slot of the scene in use, and the per-start preparation of a loaded
// scene.
#include "builtins/builtins_secondary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "core/text_file.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "platform/input.h"
#include "procedural/lightning.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "scene/frame_state.h"
#include "scene/property_text.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/secondary_scene.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_selection.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/retired_programs.h"
#include "script/script_diag.h"
#include "script/script_types.h"
#include "script/translation_vars.h"

SecondaryScene *SCENES[SECONDARY_SLOTS] = {};
WOX *BackSwitch = nullptr;

namespace {

int Count(int n) { return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n); }

// The faces of every world and added object pass the texture check: a
// number up to 223 (all numbers with checkAll) must be an active texture of
// the renderer's current container.
bool TexturesPresent(WOX *w, bool checkAll) {
    for (int pass = 0; pass < 2; pass++) {
        const int n = Count(pass ? w->nbAddedObjects : w->nbObjects);
        CObject3D **table = pass ? w->addedObjects : w->objects;
        for (int i = 0; i < n; i++) {
            const CObject3D *o = table[i];
            if (!o || !o->Faces) continue;
            for (int f = 0; f < o->nFaces; f++) {
                const int t = o->Faces[f].nT;
                if ((checkAll || t <= 223) && !Render.IsActiveTexture(t)) return false;
            }
        }
    }
    return true;
}

// The four textures every scene with containers of its own starts with:
// 1023 opaque white, 999 the random texture, 1024 transparent black and
// 1022 a round glow.
void CreateBuiltinTextures() {
    std::vector<unsigned char> px(32 * 32 * 4, 255);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    Render.CreateTexture(1023, 32, 32, (char *)px.data(), 32, 32, 0);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    Render.CreateTexture(999, 256, 256, (char *)ptr_rand, 256, 256, 0);
    std::fill(px.begin(), px.end(), 0);
    Render.CreateTexture(1024, 32, 32, (char *)px.data(), 32, 32, 0);
    px.assign(128 * 128 * 4, 0);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            const float d = std::sqrt((float)((x - 64) * (x - 64) + (y - 64) * (y - 64)));
            const float v = 1.0f - std::fmin(d / 64.0f, 1.0f);
            unsigned char *p = &px[4 * (128 * y + x)];
            p[0] = p[1] = p[2] = (unsigned char)(v * 255.0f);
            p[3] = (unsigned char)(v * v * 255.0f);
        }
    Render.CreateTexture(1022, 128, 128, (char *)px.data(), 128, 128, 1);
}

void DeleteContainer(CTextureAPIContainer *&c) {
    if (!c) return;
    c->clean();
    delete c;
    c = nullptr;
}

// Drops the list's nodes without touching what they point at.
void ForgetList(CList<CLightmap> &l) {
    l.First = l.Last = l.Current = l.Current2 = nullptr;
    l.Length = 0;
    l.CachedIndex = -1;
    l.CachedElement = nullptr;
}

// Moves the nodes of one list head into another (empty) one.
void MoveList(CList<CLightmap> &to, CList<CLightmap> &from) {
    to.Free();
    to.First = from.First;
    to.Last = from.Last;
    to.Length = from.Length;
    to.Current = to.Current2 = nullptr;
    to.CachedIndex = -1;
    to.CachedElement = nullptr;
    ForgetList(from);
}

// No scene list, saved scene or scene pointer keeps the record r or its
// scene object w once they are gone.
void Forget(SecondaryScene *r, WOX *w) {
    Scene.deleteSecondaryScene(r);
    for (SecondaryScene *s : SCENES)
        if (s && s->scene && s->scene != w) s->scene->deleteSecondaryScene(r);
    if (SCENEMODULE == r) SCENEMODULE = nullptr;
    if (!w) return;
    ForgetSelectionScene(w);
    if (ActualScene == w) ActualScene = &Scene;
    if (BackSwitch == w) BackSwitch = nullptr;
}

// Releases the scene object, animation record, program, containers and
// lightmap list of an owner record, with its containers current.
void ReleaseScene(SecondaryScene *r) {
    SecondarySwitchRenderer(r);
    WOX *w = r->scene;
    if (w) {
        free(w->ScriptText);
        w->ScriptText = nullptr;
        w->ScriptTextSize = 0;
        w->Animation = nullptr;
    }
    if (r->animation) {
        AnimRelease(r->animation);
        delete r->animation;
        r->animation = nullptr;
    }
    if (w) {
        // The main scene's light count is not the secondary scene's to clear.
        w->CleanLight = 0;
        w->Clean();
        delete w;
        r->scene = nullptr;
    }
    if (!r->shared_containers) {
        DeleteContainer(r->TextureContainer);
        DeleteContainer(r->LightmapContainer);
    }
    r->TextureContainer = r->LightmapContainer = nullptr;
    // A script thread, or the scene's own script that freed its slot, may
    // still run the program.
    if (r->program) {
        RetireProgram(r->program);
        r->program = nullptr;
    }
    // The scene's resets restarted its lightmaps, with their pixel copies.
    C3DAPIBASE::FreeLightmapBackups(&r->lightmap_list);
    r->lightmap_list.Free();
    r->Lightmaps = nullptr;
}

// The scene of a slot: load with containers of its own or shared.
int LoadSlot(int scn, const char *name, bool shared) {
    if (scn < 0 || scn >= SECONDARY_SLOTS || SCENES[scn] || !name) return -1;
    // A scene the main scene carries is read from memory; one on disk stays
    // inside the scene folder.
    char path[SECONDARY_PATH_SIZE];
    const WOXFile *carried = Scene.LoadingInsideFile(name);
    const bool fromMemory = carried && carried->data && carried->size > 0;
    if (fromMemory ? !BuiltinJoinPath(str_directory_wox, name, path, sizeof(path))
                   : !BuiltinScenePath(str_directory_wox, name, path, sizeof(path)))
        return -1;

    SecondaryScene *r = new SecondaryScene();
    SCENES[scn] = r;
    r->number = scn;
    r->Lightmaps = &r->lightmap_list;
    if (shared) {
        r->TextureContainer = Render.ownTextureContainer;
        r->LightmapContainer = Render.ownLightmapContainer;
        r->shared_containers = 1;
    } else {
        r->TextureContainer = new CTextureAPIContainer();
        r->LightmapContainer = new CTextureAPIContainer();
    }
    SecondarySwitchRenderer(r);
    if (!shared) CreateBuiltinTextures();

    WOX *w = new WOX();
    r->scene = w;
    w->TextureShift = Scene.TextureShift;
    w->API = &Render;
    r->animation = new AnimContainer();
    memset((void *)r->animation, 0, sizeof(AnimContainer));
    r->animation->Speed = 10;
    w->Animation = r->animation;
    r->animation->nFrames = 0;

    WOX *inUse = SceneInUse();
    MOVWOXSHADERS(w, inUse);
    w->RegisterShaders();
    w->CleanLight = 0;
    w->ResetWorldObjectsAndTextures();
    w->SetEnviroPrecalc(w->EnviroPrecalc);
    w->ShadowBSP = 0;
    for (int k : {18, 16, 3, 6, 27}) w->SetParams(k);
    w->SetShadowVolumeLength(SHADOW_LENGTH_VALUE);
    w->ShadowsMethod = Scene.ShadowsMethod;
    w->resetClones();
    memset(w->AddedVisible, 1, sizeof(w->AddedVisible));
    memset(w->WorldVisible, 1, sizeof(w->WorldVisible));
    memset(w->AddedAnimated, 1, sizeof(w->AddedAnimated));
    memset(w->AddedLightActive, 1, sizeof(w->AddedLightActive));
    w->FullRendering = 0;
    w->ShadowsMethod = Scene.ShadowsMethod;

    unsigned flags = (unsigned)Scene.LoadFlags;
    if (Scene.ShadowsMethod == 1) flags |= WOX_LOAD_SHADOWS_2;
    flags |= WOX_LOAD_SECONDARY | WOX_LOAD_NO_EFFECTS | WOX_LOAD_KEEP_RESOURCES;

    if (fromMemory) SetWOXTemporaryFile(carried->data, (size_t)carried->size);
    w->Load(path, flags);
    bool ok = !WOXFileRefused();
    SetWOXTemporaryFile(nullptr);

    w->AddedBaseCount = w->nbAddedObjects;
    w->DynLightFullDraw = 0;
    w->DynLightRecursion = 2;
    w->FreeRessourcesForRealtimeExceptRawTexture();
    if (ok && !TexturesPresent(w, shared)) ok = false;

    if (!ok) {
        // Everything made for the attempt goes; the slot is free again.
        ReleaseScene(r);
        SecondarySwitchRendererBack();
        delete r;
        SCENES[scn] = nullptr;
        return -1;
    }

    w->Boxes();
    for (int k = 0; k < Count(w->nbAddedObjects); k++) FSM_Execute(w, k, 0);
    if (w->ScriptText && w->ScriptText[0]) {
        CleanDebug();
        if (char *text = SecondaryWrapScript(w->ScriptText)) {
            VirtualTextFile source;
            source.OpenString(text);
            free(text);
            r->program = new Program();
            r->program->ReadProgramFromFile(&source);
            source.Close();
            r->program->Log(false);
            r->program->Prepare(Translate, Class);
            r->program->Log(false);
        }
    }
    w->ClonesActive = 1;
    LoadInitScene(w);
    SecondarySwitchRendererBack();
    TimeInit();
    return 0;
}

}  // namespace

char *SecondaryWrapScript(const char *text) {
    if (!text) return nullptr;
    const size_t n = strlen(text);
    const size_t size = n + 8;
    char *out = (char *)malloc(size);
    if (!out) return nullptr;
    memcpy(out, "{\n", 2);
    memcpy(out + 2, text, n);
    memcpy(out + 2 + n, "\n}\n", 4);
    return out;
}

SecondaryScene *SecondarySlot(int n) { return n >= 0 && n < SECONDARY_SLOTS ? SCENES[n] : nullptr; }

SecondaryScene *SecondaryLoaded(int n) {
    SecondaryScene *r = SecondarySlot(n);
    return r && r->scene ? r : nullptr;
}

void SecondarySwitchRenderer(SecondaryScene *r) {
    if (!r) return;
    if (r->TextureContainer) Render.SetTextureContainer(r->TextureContainer);
    if (r->LightmapContainer) Render.SetLightmapContainer(r->LightmapContainer);
    if (r->Lightmaps) Render.lightmapList = r->Lightmaps;
}

void SecondarySwitchRendererBack() {
    Render.lightmapList = &Render.ownLightmaps;
    if (Render.ownTextureContainer) Render.SetTextureContainer(Render.ownTextureContainer);
    if (Render.ownLightmapContainer) Render.SetLightmapContainer(Render.ownLightmapContainer);
}

void LoadInitScene(WOX *w) {
    if (!w) return;
    memset(w->WorldVisible, 1, sizeof(w->WorldVisible));
    memset(w->AddedVisible, 1, sizeof(w->AddedVisible));
    SETBACKGROUND = -1;
    w->ShadowsMethodOverride = -1;
    w->DynamicLightsMethod = -1;
    for (int pass = 0; pass < 2; pass++) {
        const int n = Count(pass ? w->nbAddedObjects : w->nbObjects);
        CObject3D **table = pass ? w->addedObjects : w->objects;
        for (int i = 0; i < n; i++) {
            CObject3D *o = table[i];
            if (!o) continue;
            o->World.Id();
            o->World.RotationDegre(o->Rot);
            o->World.Translation(o->Coo);
        }
    }
    w->SetParams(33);
    w->SetParams(31);
    ROLL = 0.0f;
    for (int i = 0; i < Count(w->nbObjects); i++)
        if (w->skeletons[i] && w->skeletons[i]->Link >= 0) w->skeletons[i]->Link = -1;
    ResetThunder();
    w->RenderDaylight = 1;
    w->RenderLights = 1;
    TOGGLE_ONINTERAC = 1;
    PHYSIC_TAG = 0;
    for (int i = 0; i < Count(w->nbObjects); i++)
        if (w->objects[i]) w->objects[i]->Dynamic = 0;
    for (int i = 0; i < Count(w->nbAddedObjects); i++)
        if (w->addedObjects[i]) w->addedObjects[i]->State = 0;
}

void freeSecondaryScene(int n) {
    SecondaryScene *r = SecondarySlot(n);
    if (!r) return;
    if (r->source >= 0) {
        // A duplicate: only its record goes.
        Forget(r, nullptr);
        SCENES[n] = nullptr;
        delete r;
        SecondarySwitchRendererBack();
        return;
    }
    SecondaryScene *heir = nullptr;
    for (SecondaryScene *s : SCENES)
        if (s && s != r && s->source == n) {
            heir = s;
            break;
        }
    if (heir) {
        // The first duplicate becomes the owner; the others now come from it.
        const int h = heir->number;
        for (SecondaryScene *s : SCENES) {
            if (!s || s == r) continue;
            if (s->source == n) s->source = h;
            if (s->Lightmaps == &r->lightmap_list) s->Lightmaps = &heir->lightmap_list;
        }
        heir->source = -1;
        MoveList(heir->lightmap_list, r->lightmap_list);
        heir->Lightmaps = &heir->lightmap_list;
        heir->animation = r->animation;
        heir->shared_containers = r->shared_containers;
        r->animation = nullptr;
        r->Lightmaps = nullptr;
        Forget(r, nullptr);
    } else {
        Forget(r, r->scene);
        ReleaseScene(r);
    }
    SCENES[n] = nullptr;
    delete r;
    SecondarySwitchRendererBack();
}

void freeAllSecondaryScenes() {
    for (int n = 0; n < SECONDARY_SLOTS; n++) freeSecondaryScene(n);
}

// ---------------------------------------------------------------------------
// Built-ins.

int script_snd_scene_load(Variable *params) {
    return LoadSlot(params[0].int_value, params[1].string_value, false);
}

int script_snd_scene_load_shared(Variable *params) {
    return LoadSlot(params[0].int_value, params[1].string_value, true);
}

int script_snd_scene_free(Variable *params) {
    freeSecondaryScene(params[0].int_value);
    return 0;
}

int script_snd_scene_dup(Variable *params) {
    const int to = params[0].int_value, from = params[1].int_value;
    SecondaryScene *src = SecondaryLoaded(from);
    if (!src || to < 0 || to >= SECONDARY_SLOTS || SCENES[to]) return -1;
    SecondaryScene *r = new SecondaryScene();
    SCENES[to] = r;
    r->scene = src->scene;
    r->program = src->program;
    r->TextureContainer = src->TextureContainer;
    r->LightmapContainer = src->LightmapContainer;
    r->Lightmaps = src->Lightmaps;
    r->source = from;
    r->number = to;
    return 0;
}

int script_snd_scene_index(Variable *params) {
    (void)params;
    if (ActualScene == &Scene) return SECONDARY_MAIN;
    if (SCENEMODULE && ActualScene == SCENEMODULE->scene) return SECONDARY_MODULE;
    for (int n = 0; n < SECONDARY_SLOTS; n++)
        if (SCENES[n] && SCENES[n]->scene == ActualScene) return n;
    return SECONDARY_MODULE;
}
