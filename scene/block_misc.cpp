// The miscellaneous group of the scene file, after the added objects: the
// scene's point lights, the skeleton trees of world objects, their attached
// nodes, their morph keys and the skeleton data of their vertices.
#include "scene/scene_blocks.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/scene_file.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>

namespace {

// Holds for reading kept lights and, through WritableMiscBlock, for saving, so a saved scene does
// not exceed what the reader accepts.
const int WOX_MAX_SCENE_LIGHTS = 64;

// The object count held to the table size. Loops and number checks in this group go through it, so
// a stray count can't index past the tables.
int WorldCount(WOX *w) { return w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects); }

// The world object a stored number names, or null.
CObject3D *Named(WOX *w, int n) { return n >= 0 && n < WorldCount(w) ? w->objects[n] : nullptr; }

// Entries of a list ended by -1 are bounded by the object table.
const int MAX_ENTRIES = WOX_MAX_OBJECTS + 1;

// Version 0 means the group is absent and no byte is consumed. The other versions differ only in
// the words stored after the eight floats of a light.
bool ReadLights(WOX *w, unsigned flags, FILE *f) {
    const int version = w->Header.miscVersion;
    if (version == 0) return true;
    if (version < 0 || version > 4) return BlockFail("scene lights: version %d", version);
    int32_t n = 0;
    if (!BlockReadValue(n, f)) return BlockFail("scene lights: truncated");
    // Lights that are kept take the renderer's slots; passed over, any
    // number the bytes hold is read past.
    if (n < 0 || (!(flags & WOX_LOAD_SECONDARY) && n > WOX_MAX_SCENE_LIGHTS))
        return BlockFail("scene lights: %d lights, at most %d", n, WOX_MAX_SCENE_LIGHTS);
    // Eight floats a light, plus the shadow word from version 3 and the falloff from version 4.
    // Three lights of version 4 thus take 3 * 10 * 4 = 120 bytes.
    const int words = version >= 4 ? 10 : version == 3 ? 9 : 8;
    if (!BlockFits((long long)n * words * 4, f)) return BlockFail("scene lights: truncated");
    // A secondary load leaves the lights already in the scene alone, but must still move past
    // these bytes, since the skeleton trees follow directly.
    if (flags & WOX_LOAD_SECONDARY) {
        if (!Myfskip((long)n * words * 4, f)) return BlockFail("scene lights: truncated");
        return true;
    }
    w->nLights = n;
    for (int i = 0; i < n; i++) {
        // In order: position in 0 to 2, colour in 3 to 5, attenuation in 6 and range in 7, as
        // WriteMiscBlock stores them.
        float v[8];
        if (!BlockRead(v, 32, f)) return BlockFail("scene lights: truncated");
        // These values stand for files older than the stored words: shadow 1 before version 3,
        // falloff 0.042 before version 4.
        int32_t shadow = 1;
        float falloff = 0.042f;
        if (version >= 3 && !BlockReadValue(shadow, f)) return BlockFail("scene lights: truncated");
        if (version >= 4 && !BlockReadValue(falloff, f)) return BlockFail("scene lights: truncated");
        // Version 1 does store an eighth float, but its value is replaced by a fixed range of 12.
        if (version == 1) v[7] = 12.0f;
        w->SoftShadowFalloff[i] = falloff;
        if (w->API) {
            w->API->SetLightPoint(i, CVector{v[0], v[1], v[2]}, v[3], v[4], v[5], v[6], v[7]);
            w->API->lights[i].shadow = shadow;
            // A loaded light is set up in its slot but starts switched off.
            w->API->DisableLight(i);
        }
    }
    if (w->API) w->API->nLights = n;
    return true;
}

bool ReadTrees(WOX *w, FILE *f) {
    const int version = w->Header.skeletonVersion;
    if (version == 0) return true;
    if (version < 1 || version > 6) return BlockFail("skeleton trees: version %d", version);
    // Maps the group's version to the one the tree reader expects: 4 gives 1002, while 5 and 6
    // both give 1003. Versions 5 and 6 differ just in the two words read below, ahead of the tree.
    static const int treeVersion[7] = {0, 0, 1001, 1001, 1002, 1003, 1003};
    for (int e = 0; e < MAX_ENTRIES; e++) {
        int32_t n = 0;
        if (!BlockReadValue(n, f)) return BlockFail("skeleton trees: truncated");
        if (n == -1) return true;
        CObject3D *o = Named(w, n);
        if (!o) return BlockFail("skeleton trees: object %d is not a world object", n);
        if (version == 6) {
            int32_t fs[2];
            if (!BlockRead(fs, 8, f)) return BlockFail("skeleton trees: truncated");
            o->SkeletonFactor = fs[0];
            o->SkinTexture = fs[1];
        }
        if (w->skeletons[n]) {
            w->skeletons[n]->Free();
            delete w->skeletons[n];
        }
        // The object keeps the tree as read, a tree without bones too; the
        // reads after it go on from where the tree reader stopped. Load's
        // result is the tree's enabled flag, not a success.
        CTree *t = new CTree();
        t->Load(f, treeVersion[version]);
        if (MyFILEError) {
            delete t;
            return BlockFail("skeleton trees: truncated tree of object %d", n);
        }
        // The scene's table and the object share one tree. On replacement it is freed through the
        // table, so the object's pointer must not be deleted as well.
        w->skeletons[n] = t;
        o->Skeleton = t;
    }
    // Reached when as many entries as the table has objects, plus one for the end mark, went by
    // without a -1. This bounds the loop on damaged input.
    return BlockFail("skeleton trees: list not ended");
}

bool ReadNodes(WOX *w, FILE *f) {
    if (w->Header.nodeTable == 0) return true;
    for (int e = 0; e < MAX_ENTRIES; e++) {
        int32_t n = 0;
        if (!BlockReadValue(n, f)) return BlockFail("attached nodes: truncated");
        if (n == -1) return true;
        if (!Named(w, n)) return BlockFail("attached nodes: object %d is not a world object", n);
        // Only the first count is used, as the number of nodes. The second is read to keep the
        // position; the writer fills it with the count of the next object.
        int16_t counts[2];
        if (!BlockRead(counts, 4, f)) return BlockFail("attached nodes: truncated");
        const int c = counts[0];
        if (c < 0 || c > WOX_MAX_NODES) return BlockFail("attached nodes: %d nodes, at most %d", c, WOX_MAX_NODES);
        // The whole row is cleared, not just the first c slots, so no node of an earlier load
        // remains behind a shorter list.
        for (CNode *&node : w->NodeBuffers[n]) {
            delete node;
            node = nullptr;
        }
        // All c nodes are created before any link is read, because a node may link to one with a
        // higher number.
        for (int k = 0; k < c; k++) w->NodeBuffers[n][k] = new CNode(nullptr, k);
        w->WorldObjectKeyCount[n] = (int16_t)c;
        for (int k = 0; k < c; k++) {
            float p[3];
            int32_t links = 0;
            if (!BlockRead(p, 12, f) || !BlockReadValue(links, f)) return BlockFail("attached nodes: truncated");
            // Any count is read: a node named twice is added once, and a
            // node keeps the children its slots hold.
            CNode *node = w->NodeBuffers[n][k];
            node->Pivot.Init(p[0], p[1], p[2]);
            // A negative count simply reads no links.
            for (int l = 0; l < links; l++) {
                int32_t to = 0;
                if (!BlockReadValue(to, f)) return BlockFail("attached nodes: truncated");
                // Slots from c on were set to null above, so a link has to stay below c to reach a
                // real node.
                if (to < 0 || to >= c) return BlockFail("attached nodes: link to node %d of %d", to, c);
                node->Add(w->NodeBuffers[n][to]);
            }
        }
    }
    return BlockFail("attached nodes: list not ended");
}

// Key arrays of object o from m x V positions; normals of each key from
// its own positions; the object ends in key 0.
bool SetKeys(CObject3D *o, CDataReader &r, int m, int n) {
    const int V = o->nVertices;
    // Both checks come before the old keys are freed, so a refused stream leaves the object's keys
    // as they were.
    if (m < 0 || m > MAX_MORPH_KEYS) return BlockFail("morph keys: %d keys of object %d, at most %d", m, n, MAX_MORPH_KEYS);
    // A position takes three floats: 2 keys of 100 vertices need 2 * 100 * 12 = 2400 bytes. The
    // product is formed in 64 bits so that it can't wrap.
    if ((long long)m * V * 12 > r.remaining()) return BlockFail("morph keys: keys of object %d beyond their bytes", n);
    for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
        delete[] o->VerticesKeys[k];
        o->VerticesKeys[k] = nullptr;
    }
    // The count stays 0 while the arrays are rebuilt and gets its final value only when the
    // normals of the last key are done.
    o->nKeys = 0;
    for (int k = 0; k < m; k++) {
        o->VerticesKeys[k] = new CShortVertex[V > 0 ? V : 1];
        for (int i = 0; i < V; i++) {
            o->VerticesKeys[k][i].Stok = r.readVector();
            o->VerticesKeys[k][i].Norm.Init(0, 0, 0);
        }
    }
    o->SetFaces();
    // Normals are computed from the object's live vertices, so each key's positions are copied in,
    // the normals worked out, and the result copied back to the key.
    for (int k = 0; k < m; k++) {
        for (int i = 0; i < V; i++) o->Vertices[i].Stok = o->VerticesKeys[k][i].Stok;
        o->CalculateNormals(-1);
        for (int i = 0; i < V; i++) o->VerticesKeys[k][i].Norm = o->Vertices[i].Norm;
    }
    o->nKeys = m;
    // The pass above leaves the object in its last key, so key 0 is put back and its normals
    // computed anew. Without keys the vertices are not touched.
    if (m > 0) {
        for (int i = 0; i < V; i++) o->Vertices[i].Stok = o->VerticesKeys[0][i].Stok;
        o->CalculateNormals(-1);
    }
    return true;
}

// One object's stream: vertex count (checked against the object's), key
// count and positions.
bool ReadObjectKeys(WOX *w, CDataReader &r, int n) {
    const int V = r.readInt(), m = r.readInt();
    if (r.error) return BlockFail("morph keys: truncated");
    CObject3D *o = Named(w, n);
    if (!o) {
        // No such object: its stream is passed over.
        if (m < 0 || (long long)m * (V < 0 ? 0 : V) * 12 > r.remaining()) return BlockFail("morph keys: damaged stream");
        r.cursor += (unsigned)((long long)m * V * 12);
        return true;
    }
    // Positions are matched to vertices by index alone, so keys made for another vertex count
    // can't be used.
    if (V != o->nVertices) return BlockFail("morph keys: %d vertices stored for object %d of %d", V, n, o->nVertices);
    return SetKeys(o, r, m, n);
}

bool ReadMorphs(WOX *w, FILE *f) {
    if (w->Header.morphKeys == 0) return true;
    CDataReader r;
    // Up to world version 2 a single packed block holds the keys of all objects, with their
    // numbers and the closing -1 inside it.
    if (w->Header.worldVersion <= 2) {
        if (!BlockReadLZ(r, f, "morph keys")) return false;
        for (int e = 0; e < MAX_ENTRIES; e++) {
            const int n = r.readInt();
            if (r.error) return BlockFail("morph keys: truncated");
            if (n == -1) return true;
            if (!ReadObjectKeys(w, r, n)) return false;
        }
        return BlockFail("morph keys: list not ended");
    }
    // In later versions the object numbers and the closing -1 lie unpacked in the file, and each
    // number is followed by a packed block of its own.
    for (int e = 0; e < MAX_ENTRIES; e++) {
        int32_t n = 0;
        if (!BlockReadValue(n, f)) return BlockFail("morph keys: truncated");
        if (n == -1) return true;
        if (!BlockReadLZ(r, f, "morph keys")) return false;
        if (!ReadObjectKeys(w, r, n)) return false;
    }
    return BlockFail("morph keys: list not ended");
}

// An unknown object number is an error here, whereas ReadObjectKeys passes over its stream.
bool ReadObjectSkin(WOX *w, CDataReader &r, int n, int form) {
    const int V = r.readInt();
    if (r.error) return BlockFail("skeleton data: truncated");
    CObject3D *o = Named(w, n);
    if (!o) return BlockFail("skeleton data: object %d is not a world object", n);
    if (V != o->nVertices) return BlockFail("skeleton data: %d vertices stored for object %d of %d", V, n, o->nVertices);
    // Eight 4-byte values a vertex, the bone numbers first and then the weights: 100 vertices take
    // 3200 bytes.
    if ((long long)V * 32 > r.remaining()) return BlockFail("skeleton data: vertices of object %d beyond their bytes", n);
    for (int i = 0; i < V; i++) {
        CVertex &v = o->Vertices[i];
        for (uint8_t &b : v.Bones) {
            int k = r.readInt();
            // Form 1 holds the numbers times four, so a stored 20 becomes node 5.
            if (form == 1) k >>= 2;
            b = (uint8_t)(k & 0xff);
        }
        for (float &wt : v.Weights) wt = r.readFloat();
    }
    return true;
}

// The packing follows the world version in the same way as in ReadMorphs: one block for all
// objects up to version 2, one block an object after that.
bool ReadSkin(WOX *w, FILE *f) {
    // Every form but 0 has the same layout; form 1 only stores the node
    // numbers four times larger.
    const int form = w->Header.skeletonForm;
    if (form == 0) return true;
    CDataReader r;
    if (w->Header.worldVersion <= 2) {
        if (!BlockReadLZ(r, f, "skeleton data")) return false;
        for (int e = 0; e < MAX_ENTRIES; e++) {
            const int n = r.readInt();
            if (r.error) return BlockFail("skeleton data: truncated");
            if (n == -1) return true;
            if (!ReadObjectSkin(w, r, n, form)) return false;
        }
        return BlockFail("skeleton data: list not ended");
    }
    for (int e = 0; e < MAX_ENTRIES; e++) {
        int32_t n = 0;
        if (!BlockReadValue(n, f)) return BlockFail("skeleton data: truncated");
        if (n == -1) return true;
        if (!BlockReadLZ(r, f, "skeleton data")) return false;
        if (!ReadObjectSkin(w, r, n, form)) return false;
    }
    return BlockFail("skeleton data: list not ended");
}

}  // namespace

// The groups carry no lengths, so each reader must stop exactly where the next begins, and the
// order is fixed by the file. The first failure ends the chain. The world objects must be loaded
// beforehand, as the groups refer to them by number and compare vertex counts.
bool ReadMiscBlock(WOX *w, unsigned flags, FILE *f) {
    return ReadLights(w, flags, f) && ReadTrees(w, f) && ReadNodes(w, f) && ReadMorphs(w, f) && ReadSkin(w, f);
}

bool WritableMiscBlock(WOX *w, int) {
    if (w->nLights > WOX_MAX_SCENE_LIGHTS) return BlockFail("scene lights: %d lights, at most %d", w->nLights, WOX_MAX_SCENE_LIGHTS);
    return true;
}

// Header words decide which groups are written, and they must agree with the layouts used here:
// lights have the ten words of version 4, and trees the two extra words of version 6. A group
// whose word is 0 writes nothing, not even an end mark.
void WriteMiscBlock(WOX *w, FILE *f, CDataContainer *c, int flags) {
    const WOXHeader &h = w->Header;
    const int nw = WorldCount(w);
    if (h.miscVersion) {
        // The light values live in the renderer's slots, so without a renderer the count is
        // written as 0.
        const int32_t n = w->API ? (w->nLights < 0 ? 0 : w->nLights) : 0;
        BlockWriteValue(n, f);
        for (int i = 0; i < n; i++) {
            const CLightSlot &l = w->API->lights[i];
            const float v[8] = {l.position.x, l.position.y, l.position.z, l.colour.x, l.colour.y, l.colour.z,
                                l.attenuation, l.range};
            BlockWrite(v, 32, f);
            BlockWriteValue((int32_t)l.shadow, f);
            BlockWriteValue(w->SoftShadowFalloff[i], f);
        }
    }
    if (h.skeletonVersion) {
        for (int i = 0; i < nw; i++) {
            if (!w->skeletons[i]) continue;
            const CObject3D *o = w->objects[i];
            // The object number followed by the two words that ReadTrees takes for version 6;
            // zeros stand in when the table has no object.
            const int32_t head[3] = {i, o ? o->SkeletonFactor : 0, o ? o->SkinTexture : 0};
            BlockWrite(head, 12, f);
            w->skeletons[i]->Save(f);
        }
        BlockWriteValue((int32_t)-1, f);
    }
    if (h.nodeTable) {
        for (int i = 0; i < nw; i++) {
            const int c = w->WorldObjectKeyCount[i];
            if (c <= 0) continue;
            BlockWriteValue((int32_t)i, f);
            // For the last slot of the table there is no next object, so the second count is 0.
            const int16_t counts[2] = {(int16_t)c, (int16_t)(i + 1 < WOX_MAX_OBJECTS ? w->WorldObjectKeyCount[i + 1] : 0)};
            BlockWrite(counts, 4, f);
            for (int k = 0; k < c && k < WOX_MAX_NODES; k++) {
                const CNode *node = w->NodeBuffers[i][k];
                // An empty slot is still written, with a zero pivot and no links, so that the
                // number of records fits the count before them.
                const float p[3] = {node ? node->Pivot.x : 0, node ? node->Pivot.y : 0, node ? node->Pivot.z : 0};
                BlockWrite(p, 12, f);
                const int32_t links = node ? node->nChildren : 0;
                BlockWriteValue(links, f);
                // Links are stored as the Id of the child, which ReadNodes takes as an index into
                // the same object's nodes.
                for (int l = 0; l < links; l++) BlockWriteValue((int32_t)node->Children[l]->Id, f);
            }
        }
        BlockWriteValue((int32_t)-1, f);
    }
    // Chooses between the two packings of the morph and skin groups, by the same version test as
    // the readers.
    const bool single = h.worldVersion <= 2;
    if (h.morphKeys) {
        for (int i = 0; i < nw; i++) {
            CObject3D *o = w->objects[i];
            // Objects without keys are left out, and on loading their number simply does not
            // appear.
            if (!o || o->nKeys <= 0) continue;
            if (single) c->storeInt(i);
            else BlockWriteValue((int32_t)i, f);
            c->storeInt(o->nVertices);
            c->storeInt(o->nKeys);
            // Only positions are stored, key after key; SetKeys computes the normals again on
            // loading.
            for (int k = 0; k < o->nKeys; k++)
                for (int v = 0; v < o->nVertices; v++) c->store(o->VerticesKeys[k][v].Stok);
            if (!single) BlockWriteLZ(*c, f, flags);
        }
        // The end mark must be where the reader looks for it: inside the common block, or unpacked
        // in the file. It is written even when no object had keys.
        if (single) {
            c->storeInt(-1);
            BlockWriteLZ(*c, f, flags);
        } else {
            BlockWriteValue((int32_t)-1, f);
        }
    }
    if (h.skeletonForm) {
        for (int i = 0; i < nw; i++) {
            CObject3D *o = w->objects[i];
            // Skin data is kept for objects with a skeleton tree or attached nodes; without
            // either, the object is passed over.
            if (!o || (!w->skeletons[i] && w->WorldObjectKeyCount[i] <= 0)) continue;
            if (single) c->storeInt(i);
            else BlockWriteValue((int32_t)i, f);
            c->storeInt(o->nVertices);
            for (int v = 0; v < o->nVertices; v++) {
                // The numbers go out unscaled, which suits the forms other than 1; under form 1
                // the reader would divide them by four.
                for (uint8_t b : o->Vertices[v].Bones) c->storeInt(b);
                for (float wt : o->Vertices[v].Weights) c->storeFloat(wt);
            }
            if (!single) BlockWriteLZ(*c, f, flags);
        }
        if (single) {
            c->storeInt(-1);
            BlockWriteLZ(*c, f, flags);
        } else {
            BlockWriteValue((int32_t)-1, f);
        }
    }
}
