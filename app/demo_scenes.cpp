#include "app/demo_scenes.h"

#include "app/demo_scene_parts.h"
#include "app/demo_showcase_fx.h"
#include "app/demo_showcase_life.h"
#include "app/shell.h"
#include "core/png.h"
#include "core/texture_generation.h"
#include "mesh/object3d.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/scene_hooks.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The record's tables own their meshes and textures only through its
// resets.
struct ReleaseScene {
    void operator()(WOX *w) const {
        w->ResetWorldObjectsAnd(1);
        delete w;
    }
};

// The loader reads at most this many scene lights.
const int PLAYER_SCENE_MAX_LIGHTS = 64;
// Side of the white texture a scene of boxes may carry.
const int PLAYER_SCENE_WHITE_SIZE = 16;

// A skeleton for box o of height sy: a chain of `bones` bones from the
// bottom face (up is -y) to the top one, each vertex weighted between the
// two joints nearest to it by its height. At rest the palette is the
// identity, so the skinned box stands where the plain one would; in the
// pose of key 1 it stands `shift` farther along z.
CTree *PlayerSceneSkeleton(CObject3D *o, float sy, int bones, float shift) {
    CTree *t = new CTree;
    CNode *parent = nullptr;
    const float step = sy / (float)(bones - 1);
    for (int k = 0; k < bones; k++) {
        CNode *b = new CNode(parent, k);
        b->SetPivot(0.0f, 0.5f * sy - step * (float)k, 0.0f);
        if (parent) parent->Add(b);
        else t->Root = b;
        parent = b;
    }
    t->Root->TranslationKeys[1].Init(0.0f, 0.0f, shift);
    t->AllocMatrices(bones);
    t->Active = 1;
    t->MatrixPalette();
    for (int v = 0; v < o->nVertices; v++) {
        CVertex &p = o->Vertices[v];
        const float u = std::min(std::max((0.5f * sy - p.Stok.y) / step, 0.0f), (float)(bones - 1));
        const int k = std::min((int)u, bones - 2);
        p.Bones[0] = (uint8_t)k, p.Bones[1] = (uint8_t)(k + 1), p.Bones[2] = p.Bones[3] = 0;
        p.Weights[0] = 1.0f - (u - (float)k), p.Weights[1] = u - (float)k, p.Weights[2] = p.Weights[3] = 0.0f;
    }
    return t;
}

}  // namespace

namespace {

// Lights the scene record (lightmaps baked on the renderer) and writes it
// with its world objects' pre-calculation and their lightmaps: a load of
// the file bakes nothing. The tiles that no face draws from are written
// black, as the loader leaves them, so that a load and a save give the same
// bytes. With the save flag that leaves the lightmaps out, the file carries
// the lit pre-calculation alone and its load bakes the lightmaps again. The
// reason is on the standard error when it fails.
bool SaveLitScene(WOX *w, const char *path, const char *what, int saveFlags = 0) {
    if (!w->LightAfterLoad(0)) {
        fprintf(stderr, "cannot light the %s: %s\n", what, WOXLoadNotice);
        return false;
    }
    CList<CLightmap> *list = Render.lightmapList;
    const int tiles = list ? list->Length : 0;
    std::vector<uint8_t> used((size_t)tiles + 1);
    LightmapUsedMarks(w, tiles, used.data());
    for (int n = 0; n < tiles; n++) {
        CLightmap &l = (*list)[n];
        if (used[n] || !l.backup) continue;
        free(l.backup);
        l.backup = nullptr;
    }
    if (w->Save((char *)path, true, 0, false, saveFlags) != 0) return true;
    fprintf(stderr, "cannot write the scene %s: %s\n", path, WOXFileMessage);
    return false;
}

}  // namespace

bool WritePlayerScene(const char *path, const PlayerSceneBox *boxes, int count, const char *script,
                      const unsigned char *png, size_t pngSize, bool lit, const PlayerSceneLight *lights,
                      int nLights, int whiteSlot, bool precalc, bool unlitPrecalc, const PlayerSceneFile *files,
                      int nFiles) {
    // The scene record is large: on the heap, never on the stack.
    std::unique_ptr<WOX, ReleaseScene> w(new WOX);
    if (whiteSlot >= 0) {
        if (whiteSlot >= WOX_TEXTURE_SLOTS) {
            fprintf(stderr, "cannot write the scene %s: no texture slot %d\n", path, whiteSlot);
            return false;
        }
        // A texture slot is what the load gives a flat bump map, and the lit
        // draw binds the bump map of each face's texture.
        const std::vector<unsigned char> white((size_t)PLAYER_SCENE_WHITE_SIZE * PLAYER_SCENE_WHITE_SIZE * 4, 255);
        if (!DemoTexture(w.get(), whiteSlot, white.data(), PLAYER_SCENE_WHITE_SIZE)) return false;
    }
    for (int i = 0; i < count; i++) {
        const PlayerSceneBox &b = boxes[i];
        if (b.plant > 0) {
            if (!DemoPlant(w.get(), b.plant, 0.8f, 0.3f, b.sy, 40, b.x, b.y, b.z, b.texture, b.texture)) return false;
            continue;
        }
        CObject3D *o = b.mesh ? b.mesh->Duplicate2() : new CObject3D;
        if (!o) return false;
        if (!b.mesh && b.cells > 0) {
            o->Grid(b.sx, b.sz, b.cells);
            if (b.cells > 1) o->Vertices[1].Stok.z += b.dent;
        } else if (!b.mesh) {
            o->Cube(b.sx, b.sy, b.sz);
        }
        snprintf(o->Name, sizeof(o->Name), "%s", b.name ? b.name : "");
        o->Coo.Init(b.x, b.y, b.z);
        o->Rot.Init(0, 0, 0);
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = (int16_t)b.texture;
        o->CalculateNormals(-1);
        int &n = b.added ? w->nbAddedObjects : w->nbObjects;
        if (n >= WOX_MAX_OBJECTS) {
            o->Free();
            delete o;
            continue;
        }
        if (!b.added && b.realTime) w->WorldSmoothing[n] = 1;
        if (b.added && b.text && b.text[0]) {
            o->Text = strdup(b.text);
            if (!o->Text) {
                o->Free();
                delete o;
                return false;
            }
            o->TextSize = (int32_t)strlen(b.text) + 1;
        }
        if (!b.added && b.kind >= 0) o->Env = b.kind;
        if (!b.added && b.bones >= 2) {
            if (b.bones > SKELETON_MAX_BONES) {
                fprintf(stderr, "cannot write the scene %s: %d bones, at most %d\n", path, b.bones,
                        SKELETON_MAX_BONES);
                o->Free();
                delete o;
                return false;
            }
            o->Skeleton = w->skeletons[n] = PlayerSceneSkeleton(o, b.sy, b.bones, b.poseShift);
            o->SkinTexture = b.texture;
        }
        if (b.added && b.keys >= 2) {
            if (b.keys > MAX_MORPH_KEYS || (b.text && b.text[0])) {
                fprintf(stderr, "cannot write the scene %s: %d keys (at most %d, and no property text)\n", path,
                        b.keys, MAX_MORPH_KEYS);
                o->Free();
                delete o;
                return false;
            }
            for (int k = 0; k < b.keys; k++) {
                o->VerticesKeys[k] = new CShortVertex[o->nVertices]();
                for (int v = 0; v < o->nVertices; v++) {
                    o->VerticesKeys[k][v].Stok = o->Vertices[v].Stok + MakeVector(0.0f, 0.0f, (float)k * b.morphShift);
                    o->VerticesKeys[k][v].Norm = o->Vertices[v].Norm;
                }
            }
            o->nKeys = b.keys;
        }
        if (!b.added && b.mirror) {
            // Up is -y: the plane of the top face (at y - sy / 2), with the
            // room above it on its negative side, the side it mirrors.
            o->nPlanes = 1;
            o->Planes[0].Init(0.0f, 1.0f, 0.0f, -(b.y - 0.5f * b.sy));
            o->Reflect = 1;
        }
        (b.added ? w->addedObjects : w->objects)[n++] = o;
    }
    // The orbit camera the player starts with: 12 units from the origin,
    // an eighth of a turn round and a little above the ground.
    w->CameraZoom = 12.0f;
    w->CameraXDep = 512;
    w->CameraYDep = -400;
    if (script && script[0]) {
        size_t len = strlen(script) + 1;
        w->ScriptText = (char *)malloc(len);
        if (!w->ScriptText) return false;
        memcpy(w->ScriptText, script, len);
        w->ScriptTextSize = (int32_t)len;
    }
    if (png && pngSize > 0) {
        char *copy = (char *)malloc(pngSize);
        if (!copy) return false;
        memcpy(copy, png, pngSize);
        w->SetThumb(copy, (int)pngSize);
    }
    w->FullRendering = lit ? 1 : 0;
    for (int i = 0; i < nFiles; i++)
        if (!w->SavingInsideFile(files[i].name, (const char *)files[i].data, files[i].size)) {
            fprintf(stderr, "cannot write the scene %s: no memory for the inside file %s\n", path, files[i].name);
            return false;
        }
    // The writer takes the light slots from the renderer the scene names:
    // the renderer's own slots, put back once the file is written.
    C3DAPIBASE *api = nullptr;
    std::vector<CLightSlot> kept;
    std::vector<uint8_t> keptUsed;
    int keptCount = 0;
    if (lights && nLights > 0) {
        if (nLights > PLAYER_SCENE_MAX_LIGHTS) {
            fprintf(stderr, "cannot write the scene %s: %d lights, at most %d\n", path, nLights,
                    PLAYER_SCENE_MAX_LIGHTS);
            return false;
        }
        api = &Render;
        CLightSlot *slots = api->lights;
        kept.assign(slots, slots + nLights);
        keptUsed.assign(api->lightUsed, api->lightUsed + nLights);
        keptCount = api->nLights;
        for (int i = 0; i < nLights; i++) {
            const PlayerSceneLight &l = lights[i];
            api->SetLightPoint(i, CVector{l.x, l.y, l.z}, l.r, l.g, l.b, l.attenuation, l.range);
            api->lights[i].shadow = l.shadow ? 1 : 0;
        }
        api->nLights = nLights;
        w->API = api;
        w->nLights = nLights;
    }
    bool saved = false;
    if (precalc || unlitPrecalc) {
        // The bake draws on the renderer: the scene names it.
        w->API = &Render;
        saved = SaveLitScene(w.get(), path, "scene", unlitPrecalc ? WOX_SAVE_NO_LIGHTMAPS : 0);
        // The bake's lightmaps are the renderer's: they go with it.
        Render.ReleaseLightmaps();
        if (!api) w->API = nullptr;
    } else {
        saved = w->Save((char *)path, false, 0, false, 0) != 0;
    }
    if (api) {
        CLightSlot *slots = api->lights;
        std::copy(kept.begin(), kept.end(), slots);
        std::copy(keptUsed.begin(), keptUsed.end(), api->lightUsed);
        api->nLights = keptCount;
        w->API = nullptr;
    }
    if (!saved && !precalc && !unlitPrecalc) fprintf(stderr, "cannot write the scene %s: %s\n", path, WOXFileMessage);
    return saved;
}

namespace {

// The demo's scene record with its textures: the tables and the texture
// slots are released together.
struct ReleaseDemo {
    void operator()(WOX *w) const {
        w->ResetWorldObjectsAnd(1);
        delete w;
    }
};

const int DEMO_TEXTURE_SIZE = 128;

}  // namespace

// Texture slot n of w given an owned copy of the RGBA pixels and the PNG
// file image the scene file stores (as a loaded texture keeps it, so that a
// loaded demo saves to the same bytes).
bool DemoTexture(WOX *w, int n, const unsigned char *rgba, int size) {
    const size_t bytes = (size_t)size * size * 4;
    unsigned char *copy = (unsigned char *)malloc(bytes);
    if (!copy) return false;
    memcpy(copy, rgba, bytes);
    IMAGE_DATAS img{copy, (unsigned)size, (unsigned)size, 0, 0};
    const size_t capacity = PNG_BOUND(&img);
    char *png = (char *)malloc(capacity);
    int pngSize = 0;
    if (!png || !COMPRESS_PNG(&img, 0, png, capacity, &pngSize)) {
        free(png);
        free(copy);
        return false;
    }
    TextureSlot &t = w->textures[n];
    t.png = png;
    t.pngSize = pngSize;
    t.storageForm = 1;
    t.used = 1;
    t.pixels = copy;
    t.width = t.height = size;
    t.alpha = 0;
    t.opacity = 100;
    return true;
}

namespace {

// A two-colour checker of `cells` squares on a side.
std::vector<unsigned char> DemoChecker(int size, int cells, const unsigned char a[3], const unsigned char b[3]) {
    std::vector<unsigned char> px((size_t)size * size * 4);
    const int cell = size / cells;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const unsigned char *c = ((x / cell + y / cell) & 1) ? b : a;
            unsigned char *p = &px[((size_t)y * size + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return px;
}

// Bricks of a quarter of the side by an eighth, every other row shifted by
// half a brick, in mortar lines two texels wide; each brick a little
// lighter or darker than the next.
std::vector<unsigned char> DemoBricks(int size) {
    std::vector<unsigned char> px((size_t)size * size * 4);
    const int bw = size / 4, bh = size / 8;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const int row = y / bh;
            const int xs = (x + (row & 1) * bw / 2) % size;
            const bool mortar = y % bh < 2 || xs % bw < 2;
            const int shade = ((row * 7 + xs / bw * 13) % 5) * 8;
            unsigned char *p = &px[((size_t)y * size + x) * 4];
            if (mortar) p[0] = 200, p[1] = 195, p[2] = 185;
            else p[0] = (unsigned char)(150 + shade), p[1] = (unsigned char)(60 + shade / 2), p[2] = 40;
            p[3] = 255;
        }
    return px;
}

// A vertical gradient from `top` to `bottom`.
std::vector<unsigned char> DemoGradient(int size, const unsigned char top[3], const unsigned char bottom[3]) {
    std::vector<unsigned char> px((size_t)size * size * 4);
    for (int y = 0; y < size; y++) {
        const float t = (float)y / (float)(size - 1);
        for (int x = 0; x < size; x++) {
            unsigned char *p = &px[((size_t)y * size + x) * 4];
            for (int k = 0; k < 3; k++) p[k] = (unsigned char)(top[k] + (bottom[k] - top[k]) * t + 0.5f);
            p[3] = 255;
        }
    }
    return px;
}

// Soft grey clouds for the fog layers: three octaves of smoothly
// interpolated lattice noise that wraps round the texture's sides.
std::vector<unsigned char> DemoClouds(int size) {
    std::vector<unsigned char> px((size_t)size * size * 4);
    auto lattice = [](int x, int y, int seed) {
        unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u + (unsigned)seed * 1442695041u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return (float)((h ^ (h >> 16)) & 255) / 255.0f;
    };
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float v = 0.0f, weight = 0.5f;
            for (int o = 0; o < 3; o++) {
                const int cells = 4 << o, cell = size / cells;
                const int cx = x / cell, cy = y / cell;
                float fx = (float)(x % cell) / (float)cell, fy = (float)(y % cell) / (float)cell;
                fx = fx * fx * (3 - 2 * fx);
                fy = fy * fy * (3 - 2 * fy);
                auto at = [&](int i, int j) { return lattice((cx + i) % cells, (cy + j) % cells, o); };
                const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * fx;
                const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * fx;
                v += weight * (top + (bottom - top) * fy);
                weight *= 0.5f;
            }
            unsigned char *p = &px[((size_t)y * size + x) * 4];
            p[0] = p[1] = p[2] = (unsigned char)(120.0f + 135.0f * v / 0.875f);
            p[3] = 255;
        }
    return px;
}

}  // namespace

// The demo scene's script. OPEN places the camera, builds the physics
// world from the room's world objects and makes the falling boxes and balls
// and the hanging chain its bodies, and turns the shadows on. LOOP circles
// the camera round the room (a full turn is 4096 steps of the orbit angle),
// steps the physics one frame, moves the added objects and the first light,
// and answers the keys: 1, 2 and 3 choose stencil shadows, shadow maps or
// soft shadow maps, space drops the boxes and balls again. Until a key
// chooses, the technique changes by itself every 150 frames. OVERLAY, run
// after the scene's draw, shows the frame rate and the shadow menu. OPEN
// and LOOP end by calling the effects' FX_OPEN and FX_LOOP and the living
// things' LIFE_OPEN and LIFE_LOOP; CLOSE calls FX_CLOSE and LIFE_CLOSE.
static const char *DemoMainScript() {
    return "float t;\n"
           "int orbit;\n"
           "int frame;\n"
           "int technique;\n"
           "int chosen;\n"
           "int fog;\n"
           "float fps;\n"
           "vector v;\n"
           "vector zero;\n"
           "char line[64];\n"
           "void SHADOWS(int k)\n"
           "{\n"
           "  technique = k;\n"
           "  if (k == 0) setShadersMethod(0);\n"
           "  if (k == 1) setShadersMethod(2);\n"
           "  if (k == 2) setShadersMethod(3);\n"
           "}\n"
           "void FOG(int on)\n"
           "{\n"
           "  fog = on;\n"
           "  if (on == 1) setVolumetricFog(6, 9.0, 26.0);\n"
           "  if (on == 0) unsetFog();\n"
           "}\n"
           "void DROP()\n"
           "{\n"
           "  int n;\n"
           "  for (n = 0; n < 7; n++)\n"
           "  {\n"
           "    v.x = 1.6 + 0.25 * (n % 2) - 3.6 * (n / 4);\n"
           "    v.y = -1.2 - 1.1 * (n % 4);\n"
           "    v.z = 3.0 - 0.2 * (n % 3) - 5.0 * (n / 4);\n"
           "    setPropPosition(3 + n, v);\n"
           "    setPropVitesse(3 + n, zero);\n"
           "    setPropAngularVelocity(3 + n, zero);\n"
           "    propDynamic(3 + n);\n"
           "  }\n"
           "}\n"
           "void OVERLAY()\n"
           "{\n"
           "  int k;\n"
           "  float c;\n"
           "  float s;\n"
           "  s = 0.4 * getScreenHeight() / 768.0;\n"
           "  line = $$;\n"
           "  sprintfd(line, fps);\n"
           "  sprintfs(line, $ fps$);\n"
           "  drawTextParam(line, 0.02, 0.02, 1.0, 1.0, 0.4, s);\n"
           "  drawTextParam($Shadows (keys 1 2 3)$, 0.02, 0.08, 1.0, 1.0, 1.0, s);\n"
           "  c = 0.5;\n"
           "  if (fog == 1) c = 1.0;\n"
           "  drawTextParam($4 fog$, 0.04, 0.28, c, c, 0.3 + 0.7 * c, s);\n"
           "  for (k = 0; k < 3; k++)\n"
           "  {\n"
           "    c = 0.5;\n"
           "    if (k == technique) c = 1.0;\n"
           "    line = $$;\n"
           "    sprintfd(line, k + 1);\n"
           "    if (k == 0) sprintfs(line, $ stencil volumes$);\n"
           "    if (k == 1) sprintfs(line, $ shadow maps$);\n"
           "    if (k == 2) sprintfs(line, $ soft shadow maps$);\n"
           "    drawTextParam(line, 0.04, 0.13 + 0.05 * k, c, c, 0.3 + 0.7 * c, s);\n"
           "  }\n"
           "  FX_OVERLAY(s);\n"
           "}\n"
           "void OPEN()\n"
           "{\n"
           "  int n;\n"
           "  t = 0.0;\n"
           "  frame = 0;\n"
           "  chosen = 0;\n"
           "  fps = 60.0;\n"
           "  orbit = 512;\n"
           "  zero.x = 0.0;\n"
           "  zero.y = 0.0;\n"
           "  zero.z = 0.0;\n"
           "  camera(orbit, -420, 15);\n"
           "  setSingleThreadPhysic(1);\n"
           "  resetFixedObjects();\n"
           "  for (n = 0; n < 8; n++) addFixedObject(n);\n"
           "  createEnvPhysic(0);\n"
           "  for (n = 3; n < 15; n++)\n"
           "  {\n"
           "    if (n < 7 || n >= 10) setAddedTag(n, BOX);\n"
           "    if (n >= 7 && n < 10) setAddedTag(n, SPHERE);\n"
           "    addProp(0, n);\n"
           "  }\n"
           "  DROP();\n"
           "  v.x = -3.0;\n"
           "  v.y = -3.3;\n"
           "  v.z = -1.0;\n"
           "  setLinkFixed(0, 10, v);\n"
           "  for (n = 10; n < 14; n++)\n"
           "  {\n"
           "    v.x = -3.0 + 0.5 * (n - 9);\n"
           "    v.y = -3.3;\n"
           "    setLinkJoint(0, n, n + 1, v, 1);\n"
           "  }\n"
           "  for (n = 10; n < 15; n++) propDynamic(n);\n"
           "  setShadows(2);\n"
           "  renderDrawLights(1);\n"
           "  renderDrawCreateEdgesBuffers();\n"
           "  SHADOWS(0);\n"
           "  setColorFog(85, 88, 100);\n"
           "  setDetailFog(12);\n"
           "  FOG(0);\n"
           "  FX_OPEN();\n"
           "  LIFE_OPEN();\n"
           "}\n"
           "void LOOP()\n"
           "{\n"
           "  int k;\n"
           "  frame = frame + 1;\n"
           "  t = t + 0.03;\n"
           "  if (TIME_DT > 0.01) fps = 0.9 * fps + 6.0 / TIME_DT;\n"
           "  orbit = orbit + 6;\n"
           "  if (orbit >= 4096) orbit = orbit - 4096;\n"
           "  camera(orbit, -420, 15);\n"
           "  calculateEnvPhysic(0, 1.0);\n"
           "  setObjectAddedPosition(0, 3.2 * cos(t), -0.6, 3.2 * sin(t));\n"
           "  setObjectAddedRotation(0, 0.0, 57.3 * t, 0.0);\n"
           "  setObjectAddedRotation(1, 40.0 * t, 25.0 * t, 0.0);\n"
           "  setObjectAddedPosition(2, -2.5, -0.6 - 1.5 * abs(sin(1.7 * t)), 2.5);\n"
           "  v.x = 4.0 * cos(0.7 * t);\n"
           "  v.y = -4.5;\n"
           "  v.z = 4.0 * sin(0.7 * t);\n"
           "  setLightPosition(0, v);\n"
           "  for (k = 0; k < 3; k++)\n"
           "  {\n"
           "    if (pad(F1 + k))\n"
           "    {\n"
           "      unPad(F1 + k);\n"
           "      chosen = 1;\n"
           "      SHADOWS(k);\n"
           "    }\n"
           "  }\n"
           "  if (pad(F4))\n"
           "  {\n"
           "    unPad(F4);\n"
           "    chosen = 1;\n"
           "    FOG(1 - fog);\n"
           "  }\n"
           "  if (pad(SPACE))\n"
           "  {\n"
           "    unPad(SPACE);\n"
           "    DROP();\n"
           "  }\n"
           "  if (chosen == 0 && frame % 150 == 0)\n"
           "  {\n"
           "    SHADOWS((technique + 1) % 3);\n"
           "    k = 0;\n"
           "    if (frame % 600 == 450) k = 1;\n"
           "    FOG(k);\n"
           "  }\n"
           "  if (frame % 600 == 0) DROP();\n"
           "  FX_LOOP();\n"
           "  LIFE_LOOP();\n"
           "  OVERLAY();\n"
           "}\n"
           "void CLOSE()\n"
           "{\n"
           "  FX_CLOSE();\n"
           "  LIFE_CLOSE();\n"
           "}\n";
}

// The whole script, composed once: the effects' and the living things'
// parts first, then the main part that calls them.
const char *DemoSceneScript() {
    static const std::string text = std::string(DemoFxScript()) + DemoLifeScript() + DemoMainScript();
    return text.c_str();
}

bool BuildDemoScene(WOX *w) {
    // Textures: 1 the floor's checker, 2 bricks, 3 a wood grain made by the
    // texture-generation script, 4 a warm gradient, 5 a blue checker, 6
    // the fog's clouds.
    const int S = DEMO_TEXTURE_SIZE;
    const unsigned char cream[3] = {225, 215, 190}, slate[3] = {60, 80, 110};
    const unsigned char gold[3] = {250, 200, 60}, rust[3] = {170, 40, 30};
    const unsigned char sky[3] = {90, 170, 230}, navy[3] = {20, 40, 120};
    if (!DemoTexture(w, 1, DemoChecker(S, 4, cream, slate).data(), S)) return false;
    if (!DemoTexture(w, 2, DemoBricks(S).data(), S)) return false;
    {
        CTextureGeneration gen;
        gen.readScript("FORMAT (128,128)\n"
                       "IMAGE 2 BOIS\n"
                       "IMAGE 2 SMOOTH\n"
                       "GRADIANT 1 DEGRADE (110,60,25) (215,165,100)\n"
                       "MASK _ 1\n"
                       "RESULT _ 0 _ 2 _ 1\n"
                       "END\n",
                       nullptr, nullptr, nullptr, nullptr);
        if (!gen.rgba || gen.width != S || gen.height != S) return false;
        if (!DemoTexture(w, 3, gen.rgba, S)) return false;
    }
    if (!DemoTexture(w, 4, DemoGradient(S, gold, rust).data(), S)) return false;
    if (!DemoTexture(w, 5, DemoChecker(S, 4, sky, navy).data(), S)) return false;
    if (!DemoTexture(w, 6, DemoClouds(S).data(), S)) return false;

    // Up is -y: the floor's top face lies at y = 0 (the grid's plane).
    // The room's shell, seen from inside: from the orbiting camera its near
    // sides turn away and only the far ones are drawn. It holds the lights
    // and the added objects, which take its lights and cast their shadows
    // from them. It comes first and its box holds the centres of the floor,
    // the walls and the furniture (its bottom lies under the floor), so that
    // the links join each of them to it and the light search from the shell
    // reaches them: the floor and the walls get the lights and receive the
    // shadows. The orbit camera circles the first world object's place:
    // the shell stands where the floor stood before it (0, 0.25, 0), with
    // its box raised round its centre 2.45 above, so that the views, and the
    // cameras the network game exchanges, stay those of a room centred on
    // the floor.
    bool ok = true;
    ok &= DemoObject(w, false, "ROOM", 0, 0.25f, 0, 0, 0, 0, 2, [](CObject3D *o) {
        o->Cube2i(14.6f, 5.6f, 14.6f);
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Stok.y -= 2.45f;
    });
    ok &= DemoObject(w, false, "FLOOR", 0, 0.25f, 0, 0, 0, 0, 1, [](CObject3D *o) { o->Cube2(14, 0.5f, 14); });
    ok &= DemoObject(w, false, "WALL_N", 0, -1.5f, -7.25f, 0, 0, 0, 2, [](CObject3D *o) { o->Cube2(14, 3, 0.5f); });
    ok &= DemoObject(w, false, "WALL_W", -7.25f, -1.5f, 0, 0, 0, 0, 2, [](CObject3D *o) { o->Cube2(0.5f, 3, 14); });
    ok &= DemoObject(w, false, "PILLAR", 0, -1.25f, 0, 90, 0, 0, 3, [](CObject3D *o) { o->Cylindre(2.5f, 0.6f, 24); });
    ok &= DemoObject(w, false, "CRATE", 3.5f, -0.6f, -4, 0, 20, 0, 3, [](CObject3D *o) { o->Cube2(1.2f, 1.2f, 1.2f); });
    ok &= DemoObject(w, false, "DOME", -4, -0.9f, -3.5f, 0, 0, 0, 4, [](CObject3D *o) { o->Sphere(0.9f, 20); });
    ok &= DemoObject(w, false, "STEP", -4, -0.2f, 3.5f, 0, 0, 0, 2, [](CObject3D *o) { o->Cube2(2, 0.4f, 1.4f); });
    // Added objects, moved by the script.
    ok &= DemoObject(w, true, "CUBE", 3.2f, -0.6f, 0, 0, 0, 0, 1, [](CObject3D *o) { o->Cube2(0.8f, 0.8f, 0.8f); });
    // The torus builder faces its tube inwards: turned out, so that the ring
    // shows its outer face and its own shadow volumes close around a solid.
    ok &= DemoObject(w, true, "RING", 3, -1.6f, 3, 0, 0, 0, 4, [](CObject3D *o) {
        o->Tore(0.8f, 0.25f, 20);
        o->InverseOrientation();
    });
    ok &= DemoObject(w, true, "BALL", -2.5f, -0.6f, 2.5f, 0, 0, 0, 3, [](CObject3D *o) { o->Sphere(0.5f, 16); });
    // Bodies of the physics world the script builds: four boxes and three
    // balls that fall and stack (where the script drops them), and a chain
    // of five links hanging from a point above the floor.
    static const char *const boxes[4] = {"BOX1", "BOX2", "BOX3", "BOX4"};
    for (int n = 0; n < 4; n++)
        ok &= DemoObject(w, true, boxes[n], 1.6f, -1.2f - 1.1f * n, 3, 0, 0, 0, n % 2 ? 5 : 4,
                         [](CObject3D *o) { o->Cube2(0.7f, 0.7f, 0.7f); });
    static const char *const balls[3] = {"BALL1", "BALL2", "BALL3"};
    for (int n = 0; n < 3; n++)
        ok &= DemoObject(w, true, balls[n], -2, -1.2f - 1.1f * n, -2, 0, 0, 0, 4,
                         [](CObject3D *o) { o->Sphere(0.35f, 14); });
    static const char *const links[5] = {"LINK1", "LINK2", "LINK3", "LINK4", "LINK5"};
    for (int n = 0; n < 5; n++)
        ok &= DemoObject(w, true, links[n], -2.75f + 0.5f * n, -3.3f, -1, 0, 0, 0, 5,
                         [](CObject3D *o) { o->Cube2(0.45f, 0.18f, 0.18f); });
    if (!ok) return false;
    // The effects, then the figures, plants and their textures.
    if (!BuildDemoFx(w) || !BuildDemoLife(w)) return false;

    // Three coloured point lights in the renderer's slots, stored with the
    // scene; the world objects' lightmaps are baked from them.
    w->API = &Render;
    Render.SetLightPoint(0, MakeVector(-4, -4.5f, -4), 1.0f, 0.75f, 0.45f, 0.5f, 16.0f);
    Render.SetLightPoint(1, MakeVector(4.5f, -3.5f, 2), 0.45f, 0.6f, 1.0f, 0.5f, 14.0f);
    Render.SetLightPoint(2, MakeVector(-1, -3, 5), 0.9f, 0.35f, 0.6f, 0.5f, 12.0f);
    for (int i = 0; i < 3; i++) Render.lights[i].shadow = 1;
    Render.nLights = 3;
    w->nLights = 3;
    w->Ambient.r = w->Ambient.g = w->Ambient.b = 0.3f;
    w->Ambient.a = 1.0f;

    w->CameraZoom = 15.0f;
    w->CameraXDep = 512;
    w->CameraYDep = -420;
    const char *script = DemoSceneScript();
    const size_t len = strlen(script) + 1;
    w->ScriptText = (char *)malloc(len);
    if (!w->ScriptText) return false;
    memcpy(w->ScriptText, script, len);
    w->ScriptTextSize = (int32_t)len;
    w->FullRendering = 1;
    return true;
}

namespace {

// The tool's own window: SDL's offscreen driver when there is no display,
// so that the bake's tiles and buffers live in a real renderer.
// True when it opened one (a caller that has its window keeps it).
bool OpenBakeWindow() {
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return OpenWindowOfSize(320, 200) && Render.InitVideoWindowed(WX, WY, 3);
}

}  // namespace

bool WriteDemoScene(const char *path) {
    const bool ownWindow = !PlatformWindowIsOpen();
    if (ownWindow && !OpenBakeWindow()) {
        fprintf(stderr, "cannot open a window for the demo scene's lighting\n");
        return false;
    }
    bool saved = false;
    {
        // The scene record is large: on the heap, never on the stack.
        std::unique_ptr<WOX, ReleaseDemo> w(new WOX);
        if (!BuildDemoScene(w.get())) {
            fprintf(stderr, "cannot make the demo scene\n");
        } else {
            saved = SaveLitScene(w.get(), path, "demo scene");
        }
        w->API = nullptr;
    }
    if (ownWindow) {
        Render.ReleaseLightmaps();
        glFinish();
        PlatformCloseWindow();
    }
    return saved;
}
