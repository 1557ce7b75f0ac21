/*
 * Carries out the editor's texture operations on the global Scene, checking slots and indices here
 * and leaving the mapping, pasting and relief work to the mesh functions. Object numbers pass
 * through TableCount and Entry, so an index outside its table becomes a null object, which the
 * helpers skip. The three automatic bump functions differ only in the strength they hand to
 * GenerateBumpMaps, which gathers texture numbers from faces, turns those textures to grey, fills
 * the bump slots and then has the renderer's bump textures made.
 */
#include "scene/texture_tools.h"

#include "mesh/image_tools.h"
#include "mesh/object3d.h"
#include "mesh/texture_bump.h"
#include "mesh/world_mapping.h"
#include "scene/edit_selection.h"
#include "scene/wox.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A negative count gives 0 and one above WOX_MAX_OBJECTS gives that limit, so loops bounded by it
// stay within that many entries.
int TableCount(int n) { return std::max(0, std::min(n, (int)WOX_MAX_OBJECTS)); }

CObject3D *Entry(CObject3D *const *table, int count, int n) {
    return n >= 0 && n < TableCount(count) ? table[n] : nullptr;
}

// The address of the local pointer serves as an object table of length one.
void MapOne(CObject3D *o, float s, int form) {
    if (o) WorldMapObjects(&o, 1, s, form);
}

void Paste(int t, char *dst, int x, int y, int w, int h, int stride, bool transposed) {
    if (t < 0 || t >= WOX_TEXTURE_SLOTS) return;
    const TextureSlot &slot = Scene.textures[t];
    if (!slot.used) return;
    PTTS_PasteImage(slot.pixels, slot.width, slot.height, dst, x, y, w, h, stride, transposed);
}

// Adds to marks without clearing them, so calls for several objects build one union; face texture
// numbers outside the slots are ignored.
void MarkTextures(const CObject3D *o, bool marks[WOX_TEXTURE_SLOTS], bool &any) {
    if (!o) return;
    for (int f = 0; f < o->nFaces; f++) {
        const int t = o->Faces[f].nT;
        if (t >= 0 && t < WOX_TEXTURE_SLOTS) marks[t] = any = true;
    }
}

void GenerateBumpMaps(int strength) {
    bool marks[WOX_TEXTURE_SLOTS] = {};
    bool any = false;
    const bool added = TOGGLE_ADDED != 0;
    CObject3D *const *table = added ? Scene.addedObjects : Scene.objects;
    const int count = TableCount(added ? Scene.nbAddedObjects : Scene.nbObjects);
    if (!TOGGLE_SELECTION) {
        MarkTextures(Entry(table, count, Scene.firstSelectedWorldObject), marks, any);
    } else {
        for (int i = 0; i < count; i++)
            if (WorldObjectSelected[i]) MarkTextures(table[i], marks, any);
    }
    // With no texture found every slot is marked, and the loop below still passes over slots
    // without usable pixels.
    if (!any) std::fill(marks, marks + WOX_TEXTURE_SLOTS, true);
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) {
        const TextureSlot &tex = Scene.textures[i];
        if (!marks[i] || !tex.used || !tex.pixels || tex.width <= 0 || tex.height <= 0) continue;
        const size_t n = (size_t)tex.width * tex.height;
        std::vector<char> grey(n);
        for (size_t k = 0; k < n; k++) {
            const uint8_t *p = tex.pixels + 4 * k;
            grey[k] = (char)BumpGrey(p[0], p[1], p[2], strength);
        }
        Scene.InitBump(i, grey.data(), tex.width, tex.height);
        BumpSlot &b = Scene.bumps[i];
        // Uses the pixels and size held by the bump slot, because the grey buffer ends with this
        // pass of the loop.
        if (b.used && b.pixels) Scene.CreateBumpMap(i, (char *)b.pixels, b.width, b.height);
    }
}

bool Uses(const CObject3D *o, int t, bool second) {
    if (!o) return false;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].nT == t || (second && o->Faces[f].nT2 == t)) return true;
    return false;
}

}  // namespace

void WorldMapper(float s) {
    const int n = TableCount(Scene.nbObjects);
    for (int i = 0; i < n; i++)
        if (Scene.objects[i]) Scene.objects[i]->Modified = 1;
    WorldMapObjects(Scene.objects, n, s, WORLD_MAP_ALL);
    // Raised again after the mapping, so the marks are set on return whatever the call did to
    // them.
    for (int i = 0; i < n; i++)
        if (Scene.objects[i]) Scene.objects[i]->Modified = 1;
}

void WorldMapperSingle(int n, float s) { MapOne(Entry(Scene.objects, Scene.nbObjects, n), s, WORLD_MAP_SINGLE); }

void WorldMapperSingleA(int n, float s) {
    MapOne(Entry(Scene.addedObjects, Scene.nbAddedObjects, n), s, WORLD_MAP_ADDED);
}

void PTTS_PasteTexture(int t, char *dst, int x, int y, int w, int h, int stride) {
    Paste(t, dst, x, y, w, h, stride, false);
}

void PTTS_PasteTexture90(int t, char *dst, int x, int y, int w, int h, int stride) {
    Paste(t, dst, x, y, w, h, stride, true);
}

CObject3D *TextureBump(int levels, float amount, CObject3D *source, int keepBorders) {
    // The views borrow the pixels of the bump slots, so those must stay in place until the
    // six-argument TextureBump returns.
    BumpMapView maps[WOX_TEXTURE_SLOTS];
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) {
        const BumpSlot &b = Scene.bumps[i];
        maps[i].pixels = b.pixels;
        maps[i].width = b.width;
        maps[i].height = b.height;
        maps[i].used = b.used;
    }
    return TextureBump(levels, amount, source, keepBorders, maps, WOX_TEXTURE_SLOTS);
}

void AutomaticGenerateBumpMaps() { GenerateBumpMaps(BUMP_FULL); }
void AutomaticGenerateBumpMapsLow() { GenerateBumpMaps(BUMP_LOW); }
void AutomaticGenerateBumpMapsVeryLow() { GenerateBumpMaps(BUMP_VERY_LOW); }

bool isThereAnObjectWithNT(int t) {
    for (int i = 0; i < TableCount(Scene.nbObjects); i++)
        if (Uses(Scene.objects[i], t, false)) return true;
    for (int i = 0; i < TableCount(Scene.nbAddedObjects); i++) {
        const CObject3D *o = Scene.addedObjects[i];
        // The second texture number counts only for added objects with environment mapping; for
        // world objects it is not looked at.
        if (o && Uses(o, t, o->EnvMapping != 0)) return true;
    }
    return false;
}
