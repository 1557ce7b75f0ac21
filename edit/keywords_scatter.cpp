// The warp, plume, light, cloud, placement generator and procedural-mesh
// keywords of the edit command language. WARP, PLUME, PLUME4 and CLOUDS do
// their work and let the keyword chain run on (the command ends false);
// the others end it with true.
#include "core/random_table.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "edit/placement_generators.h"
#include "edit/scatter_tools.h"
#include "edit/selection_transforms.h"
#include "edit/shaping_tool.h"
#include "mesh/object3d.h"
#include "mesh/procedural_mesh.h"
#include "mesh/scatter.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

#include <cstdint>
#include <new>
#include <vector>

CVector furdir = {0.0f, 0.0f, 1.0f};
int furdens = 0, furdens2 = 0, furdensity = 0, furhazard = 0, furseed = 0;
CObject3D *obj_generated = nullptr;

namespace {

// --- WARP -----------------------------------------------------------------------

EditOutcome Warp(EditLine &l) {
    switch (l.word(1)[0]) {
    case 'X': TransformWarpObjectX(l.scene()); break;
    case 'Y': TransformWarpObjectY(l.scene()); break;
    case 'Z': TransformWarpObjectZ(l.scene()); break;
    default: break;
    }
    return EDIT_GO_ON;
}

// --- PLUME and PLUME4 ----------------------------------------------------------

// Reads the plume settings (each keeps its value when its word holds no
// number) and the texture k (0 then); the card sized on the current world
// object, or null when there is none.
CObject3D *PlumeCard(EditLine &l, int *k) {
    l.readFloat(1, &furdir.x);
    l.readFloat(2, &furdir.y);
    l.readFloat(3, &furdir.z);
    *k = l.intAt(4, 0);
    l.readInt(5, &furdens);
    l.readInt(6, &furdens2);
    l.readInt(7, &furdensity);
    l.readInt(8, &furhazard);
    l.readInt(9, &furseed);
    WOX *s = l.scene();
    const int c = s->firstSelectedWorldObject;
    if (c < 0 || c >= s->nbObjects || c >= WOX_MAX_OBJECTS || !s->objects[c]) return nullptr;
    const float r = s->objects[c]->CalculateRadius();
    return Plume(0.001f * r * furhazard, r / 1400.0f * furseed);
}

void PlumePass(WOX *s, CObject3D *card, CVector direction, int k) {
    CreatePlumes(s, card, direction, furdens, furdens2, furdensity, 0, k);
}

EditOutcome PlumeOne(EditLine &l) {
    int k = 0;
    if (CObject3D *card = PlumeCard(l, &k)) {
        PlumePass(l.scene(), card, furdir, k);
        EditReleaseObject(card);
    }
    return EDIT_GO_ON;
}

// Turns the card in place by the Euler angles (degrees).
void TurnCard(CObject3D *card, float x, float y, float z) {
    CMatrix m;
    m.Id();
    m.RotationDegre(x, y, z);
    card->Apply(m, m);
}

EditOutcome PlumeFour(EditLine &l) {
    int k = 0;
    if (CObject3D *card = PlumeCard(l, &k)) {
        WOX *s = l.scene();
        CVector B;
        B.Base(furdir, 1);
        TurnCard(card, 90, 0, 0);
        PlumePass(s, card, B, k);
        PlumePass(s, card, -B, k);
        TurnCard(card, 0, 90, 0);
        PlumePass(s, card, furdir, k);
        PlumePass(s, card, -furdir, k);
        EditReleaseObject(card);
    }
    return EDIT_GO_ON;
}

// --- ADDLIGHT -------------------------------------------------------------------

// A missing light number, position or colour number reads 0; a light
// number outside the renderer's slots sets nothing (the slot tables end
// there), and the command still ends with true.
EditOutcome AddLight(EditLine &l) {
    const int n = l.intAt(1, 0);
    if (n < 0 || n >= RENDER_MAX_LIGHTS || n >= WOX_SOFT_SHADOW_LIGHTS) return EDIT_DONE;
    const CVector p = MakeVector(l.floatAt(3), l.floatAt(4), l.floatAt(5));
    const float r = l.floatAt(7), g = l.floatAt(8), b = l.floatAt(9);
    const float a = l.floatAt(11, 0.4f), range = l.floatAt(12, 12.0f);
    WOX *s = l.scene();
    if (l.is(13, "FO"))
        l.readFloat(14, &s->SoftShadowFalloff[n]);
    else
        s->SoftShadowFalloff[n] = 0.042f;
    Render.SetLightPoint(n, p, r, g, b, a, range);
    return EDIT_DONE;
}

// --- CLOUDS ---------------------------------------------------------------------

int CloudSize(int v) { return v < 0 ? 0 : v; }

}  // namespace

uint8_t CloudsBand(int v, int lo, int hi) {
    if (!(lo < v && v < hi)) return 0;
    const int64_t L = lo, H = hi, m = (L + H) / 2, V = v;
    const int64_t r = V < m ? (V - L) * 255 / (m - L) : 255 - (V - m) * 255 / (H - m);
    return (uint8_t)(r < 0 ? 0 : (r > 255 ? 255 : r));
}

std::vector<uint8_t> CloudsHeightMap(int W, int H, int skip, int mirror) {
    std::vector<uint8_t> map((size_t)(W > 0 ? W : 0) * (size_t)(H > 0 ? H : 0), 0);
    auto at = [&](int x, int z) -> uint8_t & { return map[(size_t)z * (size_t)W + (size_t)x]; };
    initrandom();
    // The cursor wraps every 65,536 draws: the remainder draws the same.
    for (int i = 0; i < (skip > 0 ? skip % 65536 : 0); i++) staticrandom();
    if (W >= 1 && H >= 1) sc_genereclouds(map.data(), W, H, 0, 0, W - 1, H - 1);
    if (mirror && W >= 2 && H >= 2)
        for (int x = 0; x < W / 2; x++)
            for (int z = 0; z < H / 2; z++) {
                const uint8_t v = at(x, z);
                at(W - 1 - x, H - 1 - z) = v;
                at(W - 1 - x, z) = v;
                at(x, H - 1 - z) = v;
            }
    return map;
}

namespace {

EditOutcome Clouds(EditLine &l) {
    WOX *s = l.scene();
    const int W = CloudSize(l.intAt(2, 64)), H = CloudSize(l.intAt(3, 64));
    const int lo = l.intAt(4, 70), hi = l.intAt(5, 130);
    const int skip = l.intAt(7, 666), mirror = l.intAt(8, 0), band = l.intAt(9, 1);
    // A map or a mesh that memory cannot hold, or more vertices than an int
    // counts, makes nothing.
    std::vector<uint8_t> map;
    try {
        map = CloudsHeightMap(W, H, skip, mirror);
    } catch (const std::bad_alloc &) {
        return EDIT_GO_ON;
    }
    auto at = [&](int x, int z) -> uint8_t & { return map[(size_t)z * (size_t)W + (size_t)x]; };
    if (band)
        for (uint8_t &v : map) v = CloudsBand(v, lo, hi);

    auto used = [&](int x, int z) { return at(x, z) || at(x - 1, z) || at(x - 1, z - 1); };
    int64_t cells = 0;
    for (int x = 1; x < W; x++)
        for (int z = 1; z < H; z++)
            if (used(x, z)) cells++;
    if (4 * cells > INT32_MAX) return EDIT_GO_ON;
    obj_generated = new CObject3D;
    CObject3D *o = obj_generated;
    try {
        o->Init((int)(4 * cells), (int)(2 * cells));
    } catch (const std::bad_alloc &) {
        delete o;
        obj_generated = nullptr;
        return EDIT_GO_ON;
    }
    auto h = [&](int x, int z) { return -(float)at(x, z) / 32.0f; };
    int b = 0, f = 0;
    for (int x = 1; x < W; x++)
        for (int z = 1; z < H; z++) {
            if (!used(x, z)) continue;
            o->Vertices[b].Stok = MakeVector((float)(x - 1), h(x - 1, z - 1), (float)(z - 1));
            o->Vertices[b + 1].Stok = MakeVector((float)x, h(x, z - 1), (float)(z - 1));
            o->Vertices[b + 2].Stok = MakeVector((float)x, h(x, z), (float)z);
            o->Vertices[b + 3].Stok = MakeVector((float)(x - 1), h(x - 1, z), (float)z);
            o->Faces[f].Init(b, b + 2, b + 1);
            o->Faces[f + 1].Init(b, b + 3, b + 2);
            b += 4;
            f += 2;
        }
    o->BoundingCentered();
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Group = s->SceneID;
    // Placed where the other commands that create world objects put theirs.
    const CVector base = ProcessGenerateParametersSWorld();
    obj_generated = nullptr;
    o->Coo = base;
    o->Rot.Init(0, 0, 0);
    o->Env = 0;
    resetobjecttags(o);
    o->Group = s->SceneID;
    const int i = EditAppendWorld(s, o);
    if (i >= 0) EditMakeCurrent(s, i);
    return EDIT_GO_ON;
}

// --- Placement generators ------------------------------------------------------

EditOutcome Grid(EditLine &l) {
    const int nx = l.intAt(2), ny = l.intAt(3), nz = l.intAt(4), gap = l.intAt(6);
    l.readInt(7, &BANK_OBJ_NUMBER);
    GRID(nx, ny, nz, gap);
    return EDIT_DONE;
}

EditOutcome Populated(EditLine &l) {
    l.readInt(1, &POPULATED_scale);
    l.readInt(2, &POPULATED_numbers);
    l.readInt(3, &POPULATED_density);
    l.readInt(4, &POPULATED_seed);
    l.readInt(5, &BANK_OBJ_NUMBER);
    POPULATED();
    return EDIT_DONE;
}

EditOutcome Fractal(EditLine &l) {
    l.readInt(1, &FRACTAL_DEPTH);
    l.readInt(2, &FRACTAL_NUMBERS);
    l.readInt(3, &FRACTAL_PERCENT);
    l.readInt(4, &FRACTAL_SEED);
    l.readInt(6, &BANK_OBJ_NUMBER);
    FRACTALIZED(l.intAt(5, 0));
    return EDIT_DONE;
}

EditOutcome Shaped(EditLine &l) {
    l.readInt(1, &BANK_OBJ_NUMBER);
    const int gap = l.intAt(2, 0), axis = l.intAt(3, 0);
    SHAPED(axis, gap);
    return EDIT_DONE;
}

// IMPOSTORS BANK k a b c d e copies bank object k (0 to 3; another number
// or an empty bank does nothing); IMPOSTORS with eight numbers grows grass.
// Missing numbers read 0.
EditOutcome Impostors(EditLine &l) {
    if (l.is(1, "BANK")) {
        const int k = l.intAt(2);
        if (k < 0 || k >= EDIT_BANK_OBJECTS || !Bank_Object[k]) return EDIT_DONE;
        CreateImpostors(Bank_Object[k], l.intAt(3), l.intAt(4), l.intAt(5), l.intAt(6), 1, 1, l.intAt(7));
        return EDIT_DONE;
    }
    CreateGrass(l.intAt(1), l.intAt(2), l.intAt(3), l.intAt(4), l.intAt(5), l.intAt(6), l.intAt(7), l.intAt(8));
    return EDIT_DONE;
}

// PROCEDURALBANK1 to 4: the current object rebuilt over bank object n.
template <int N>
EditOutcome ProceduralBank(EditLine &l) {
    l.readInt(1, &pmesh_var_keepmapping);
    l.readInt(2, &pmesh_var_scale);
    l.readInt(3, &pmesh_var_grid);
    l.readInt(4, &pmesh_var_decal);
    ApplyProceduralMesh(N - 1);
    return EDIT_DONE;
}

}  // namespace

const EditKeyword EditKeywordsScatter[] = {
    {"WARP", Warp},
    {"PLUME", PlumeOne},
    {"PLUME4", PlumeFour},
    {"ADDLIGHT", AddLight},
    {"CLOUDS", Clouds},
    {"GRID", Grid},
    {"POPULATED", Populated},
    {"FRACTAL", Fractal},
    {"SHAPED", Shaped},
    {"IMPOSTORS", Impostors},
    {"PROCEDURALBANK1", ProceduralBank<1>},
    {"PROCEDURALBANK2", ProceduralBank<2>},
    {"PROCEDURALBANK3", ProceduralBank<3>},
    {"PROCEDURALBANK4", ProceduralBank<4>},
    {nullptr, nullptr},
};
