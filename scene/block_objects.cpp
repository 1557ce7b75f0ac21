// The world-object and added-object blocks: the scene's static meshes and
// the dynamic meshes placed on top of them (morph keys, property texts,
// placements and the added tag table), each in the packed (quantised),
// plain or raw record form, in one compressed block for all objects or one
// per object.
#include "scene/scene_blocks.h"

#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/texture_pool.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Form { PACKED, PLAIN, RAW };

Form FormOf(const WOXHeader &h) {
    if (h.texturePacking) return PACKED;
    return h.compression ? PLAIN : RAW;
}

// Values of one record, from a decoded compressed block or, for the raw
// form, straight from the scene byte source. Reads past the end give 0 and
// set `bad`.
struct In {
    CDataReader *r = nullptr;
    FILE *f = nullptr;
    bool bad = false;

    bool raw() const { return r == nullptr; }
    void take(void *dst, int n) {
        if (r) {
            // The common case inline: the n bytes are all in the block.
            if (n > 0 && (unsigned)n <= r->remaining()) {
                memcpy(dst, r->data + r->cursor, (size_t)n);
                r->cursor += (unsigned)n;
                return;
            }
            r->readData(dst, n);
            bad |= r->error;
        } else if (!BlockRead(dst, n, f)) {
            memset(dst, 0, (size_t)n);
            bad = true;
        }
    }
    int32_t i32() { int32_t v; take(&v, 4); return v; }
    uint16_t u16() { uint16_t v; take(&v, 2); return v; }
    int16_t s16() { int16_t v; take(&v, 2); return v; }
    uint8_t u8() { uint8_t v; take(&v, 1); return v; }
    float f32() { float v; take(&v, 4); return v; }
    CVector vec() { float v[3]; take(v, 12); return CVector{v[0], v[1], v[2]}; }
    CVector2 map() { float v[2]; take(v, 8); CVector2 m; m.Init(v[0], v[1]); return m; }
    // Whether n more bytes can be there.
    bool fits(long long n) const { return n >= 0 && (r ? n <= (long long)r->remaining() : BlockFits(n, f)); }
    // A zero-terminated text: compressed forms give an owned text (maybe
    // empty), the raw form null for an empty one. At most 4095 characters
    // are kept.
    char *text() {
        if (r) {
            char *s = r->readString();
            bad |= r->error;
            if (s && strlen(s) > 4095) s[4095] = 0;
            return s;
        }
        char *s = fgetstrz(f);
        if (MyFILEError) bad = true;
        if (s && !s[0]) {
            free(s);
            return nullptr;
        }
        return s;
    }
};

void ReadName(In &in, CObject3D *m, bool packed) {
    memset(m->Name, 0, sizeof(m->Name));
    in.take(m->Name, packed ? 64 : 128);
    m->Name[127] = 0;
}

bool CheckCounts(int V, int F) { return V >= 0 && F >= 0 && V <= (1 << 26) && F <= (1 << 26); }

bool FacesInRange(const CObject3D *m) {
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        if ((unsigned)F.i0 >= (unsigned)m->nVertices || (unsigned)F.i1 >= (unsigned)m->nVertices ||
            (unsigned)F.i2 >= (unsigned)m->nVertices)
            return false;
    }
    return true;
}

// A face of a mesh just made by Init, whose records come zeroed: only the
// fields whose empty value is not 0.
void UnlinkFace(CFace &F) { F.f01 = F.f12 = F.f20 = -2; }

void Finish(CObject3D *m) {
    m->SetFaces();
    m->CalculateNormals(-1);
    m->Radius = m->CalculateRadius();
}

// --- World objects ---------------------------------------------------------

const char *WWHAT = "world-object block";

CObject3D *ReadWorld(WOX *w, In &in, Form form, int index) {
    const WOXHeader &h = w->Header;
    std::unique_ptr<CObject3D> m(new CObject3D());
    ReadName(in, m.get(), form == PACKED);
    if (form == PACKED && h.precalcVersion && strstr(m->Name, "UNDERWATER")) {
        CObject3D *copy = w->WorldMeshes2[index];
        if (copy)
            for (int f = 0; f < copy->nFaces; f++)
                if (copy->Faces[f].nL == 0) copy->Faces[f].nL = 1;
    }
    int V, F;
    if (form == PACKED && h.texturePacking != 4) {
        V = in.u16();
        F = in.u16();
    } else {
        V = in.i32();
        F = in.i32();
    }
    const bool depth = h.worldVersion >= 2;
    const long long perV = form == PACKED ? 14 : 20;
    const long long perF = form == PACKED ? (h.texturePacking > 3 ? 18 : 12) : 24;
    if (in.bad || !CheckCounts(V, F) || !in.fits((long long)V * perV + (long long)F * perF)) {
        BlockFail("%s: object %d counts %d, %d beyond its bytes", WWHAT, index, V, F);
        return nullptr;
    }
    m->Init(V, F);
    if (form != RAW) {
        if (h.recordForm >= 2) m->Group = in.i32();
        if (h.outline) m->Outline = in.i32();
    }
    m->Coo = in.vec();
    m->Rot = in.vec();
    m->Reflect = form == PACKED ? in.u8() : in.i32();
    for (CPlane &p : m->Planes) {
        float v[4];
        in.take(v, 16);
        p.Init(v[0], v[1], v[2], v[3]);
    }
    if (form == RAW) {
        int32_t reserved[8];
        in.take(reserved, 32);
    }
    if (form == PACKED) {
        m->nPlanes = in.u16();
        m->Env = in.u16();
        if (depth) m->Layer = in.u16();
    } else {
        m->nPlanes = in.i32();
        m->Env = in.i32();
        if (depth) m->Layer = in.i32();
    }
    if (m->nPlanes < 0 || m->nPlanes > 6) m->nPlanes = m->nPlanes < 0 ? 0 : 6;
    CVector mn{0, 0, 0}, mx{0, 0, 0};
    if (form == PACKED) {
        mn = in.vec();
        mx = in.vec();
    }
    for (int i = 0; i < V; i++) {
        CVertex &v = m->Vertices[i];
        if (form == PACKED) {
            const unsigned qx = in.u16(), qy = in.u16(), qz = in.u16();
            v.Stok.Init(QuantDecode(qx, mn.x, mx.x), QuantDecode(qy, mn.y, mx.y), QuantDecode(qz, mn.z, mx.z));
        } else {
            v.Stok = in.vec();
        }
        v.Map = in.map();
        v.Map2.Init(0, 0);
        v.Diffuse.Init(1, 1, 1, 1);
    }
    for (int f = 0; f < F; f++) {
        CFace &fc = m->Faces[f];
        UnlinkFace(fc);
        if (form == PACKED) {
            if (h.texturePacking > 3) {
                fc.i0 = in.i32();
                fc.i1 = in.i32();
                fc.i2 = in.i32();
            } else {
                fc.i0 = in.u16();
                fc.i1 = in.u16();
                fc.i2 = in.u16();
            }
            fc.nT = (int16_t)in.u16();
            fc.Ref = in.u8();
            fc.Flags8 = in.u8();
            fc.Tag = in.u16();
        } else {
            fc.i0 = in.i32();
            fc.i1 = in.i32();
            fc.i2 = in.i32();
            if (form == RAW) {
                fc.nT = in.s16();
                fc.nT2 = in.s16();
            } else {
                fc.nT = (int16_t)(in.i32() & 0xffff);
            }
            fc.Ref = in.u8();
            fc.Flags8 = in.u8();
            in.u16();
            fc.Tag = in.i32();
            if (form == RAW) {
                fc.Tag = 0;
                if (fc.Ref >= 2) fc.Ref = 0;
            }
        }
        fc.Tag3 = 0;  // the selected mark
    }
    if (in.bad || !FacesInRange(m.get())) {
        m->Free();
        BlockFail("%s: object %d damaged (face indices outside its vertices or truncated)", WWHAT, index);
        return nullptr;
    }
    Finish(m.get());
    return m.release();
}

// The object count of a world-object or added-object block, and the reader
// of the single block when there is one.
bool ReadCount(const WOXHeader &h, Form form, bool single, CDataReader &r, FILE *f, const char *what, int *n) {
    if (form == RAW || !single) {
        int32_t c = 0;
        if (!BlockReadValue(c, f)) return BlockFail("%s: truncated", what);
        *n = c;
    } else {
        if (!BlockReadLZ(r, f, what)) return false;
        *n = form == PACKED ? (int)r.readWord() : r.readInt();
        if (r.error) return BlockFail("%s: truncated", what);
    }
    (void)h;
    if (*n < 0 || *n > WOX_MAX_OBJECTS) return BlockFail("%s: %d objects, at most %d", what, *n, WOX_MAX_OBJECTS);
    return true;
}

void StoreBox(CDataContainer &c, const CVector &mn, const CVector &mx) {
    c.store(mn);
    c.store(mx);
}

template <class Get>
void BoxOf(int n, Get get, CVector *mn, CVector *mx) {
    mn->Init(1000000, 1000000, 1000000);
    mx->Init(-1000000, -1000000, -1000000);
    for (int i = 0; i < n; i++) {
        const CVector p = get(i);
        mn->Init(p.x < mn->x ? p.x : mn->x, p.y < mn->y ? p.y : mn->y, p.z < mn->z ? p.z : mn->z);
        mx->Init(p.x > mx->x ? p.x : mx->x, p.y > mx->y ? p.y : mx->y, p.z > mx->z ? p.z : mx->z);
    }
}

void StoreQ(CDataContainer &c, const CVector &p, const CVector &mn, const CVector &mx) {
    c.storeWord((unsigned short)QuantEncode(p.x, mn.x, mx.x));
    c.storeWord((unsigned short)QuantEncode(p.y, mn.y, mx.y));
    c.storeWord((unsigned short)QuantEncode(p.z, mn.z, mx.z));
}

void StoreName(CDataContainer &c, const CObject3D *m, bool packed) {
    char name[128] = {};
    memcpy(name, m->Name, strnlen(m->Name, 127));
    c.store(name, packed ? 64 : 128);
}

void StoreWorld(CDataContainer &c, const WOXHeader &h, Form form, CObject3D *m) {
    StoreName(c, m, form == PACKED);
    const int V = m->nVertices, F = m->nFaces;
    if (form == PACKED && h.texturePacking != 4) {
        c.storeWord((unsigned short)V);
        c.storeWord((unsigned short)F);
    } else {
        c.storeInt(V);
        c.storeInt(F);
    }
    if (form != RAW) {
        if (h.recordForm >= 2) c.storeInt(m->Group);
        if (h.outline) c.storeInt(m->Outline);
    }
    c.store(m->Coo);
    c.store(m->Rot);
    if (form == PACKED) c.storeChar((char)m->Reflect);
    else c.storeInt(m->Reflect);
    for (const CPlane &p : m->Planes) c.store(p.a, p.b, p.c, p.d);
    if (form == RAW)
        for (int k = 0; k < 8; k++) c.storeInt(0);
    if (form == PACKED) {
        c.storeWord((unsigned short)m->nPlanes);
        c.storeWord((unsigned short)m->Env);
        if (h.worldVersion >= 2) c.storeWord((unsigned short)m->Layer);
    } else {
        c.storeInt(m->nPlanes);
        c.storeInt(m->Env);
        if (h.worldVersion >= 2 || form == RAW) c.storeInt(m->Layer);
    }
    CVector mn, mx;
    if (form == PACKED) {
        BoxOf(V, [m](int i) { return m->Vertices[i].Stok; }, &mn, &mx);
        StoreBox(c, mn, mx);
    }
    for (int i = 0; i < V; i++) {
        const CVertex &v = m->Vertices[i];
        if (form == PACKED) StoreQ(c, v.Stok, mn, mx);
        else c.store(v.Stok);
        c.store(v.Map);
    }
    for (int f = 0; f < F; f++) {
        CFace &fc = m->Faces[f];
        if (form == PACKED) {
            if (h.texturePacking > 3) {
                c.storeInt(fc.i0);
                c.storeInt(fc.i1);
                c.storeInt(fc.i2);
            } else {
                c.storeWord((unsigned short)fc.i0);
                c.storeWord((unsigned short)fc.i1);
                c.storeWord((unsigned short)fc.i2);
            }
            c.storeWord((unsigned short)fc.nT);
            c.storeChar((char)fc.Ref);
            c.storeChar((char)fc.Flags8);
            c.storeWord((unsigned short)fc.Tag);
            continue;
        }
        c.storeInt(fc.i0);
        c.storeInt(fc.i1);
        c.storeInt(fc.i2);
        if (form == RAW) {
            c.storeWord((short)fc.nT);
            c.storeWord((short)fc.nT2);
        } else {
            c.storeInt((int)fc.nT);
        }
        c.storeChar((char)fc.Ref);
        c.storeChar((char)fc.Flags8);
        c.storeWord((unsigned short)0);
        c.storeInt(fc.Tag);
        if (form == RAW) fc.Tag = 0;
    }
}

// Writes the records of a block in its layout: raw values, one block for
// all, or a count and one block per record.
template <class StoreOne>
void WriteRecords(FILE *f, CDataContainer &c, int flags, Form form, bool single, int n, StoreOne storeOne) {
    if (form == RAW) {
        BlockWriteValue((int32_t)n, f);
        for (int i = 0; i < n; i++) {
            storeOne(i);
            BlockWrite(c.getData(), c.getLength(), f);
            c.clean();
        }
        return;
    }
    if (single) {
        if (form == PACKED) c.storeWord((unsigned short)n);
        else c.storeInt(n);
        for (int i = 0; i < n; i++) storeOne(i);
        BlockWriteLZ(c, f, flags);
        return;
    }
    BlockWriteValue((int32_t)n, f);
    for (int i = 0; i < n; i++) {
        storeOne(i);
        BlockWriteLZ(c, f, flags);
    }
}

// --- Added objects ---------------------------------------------------------

const char *AWHAT = "added-object block";

// Entries until -1, as many as the record's bytes hold (each entry takes
// 40 of them, so a cut list ends as truncated).
bool ReadPlacements(WOX *w, In &in, int index) {
    for (;;) {
        const int slot = in.i32();
        if (in.bad) return BlockFail("%s: truncated placements", AWHAT);
        if (slot == -1) return true;
        if (slot < 0 || slot > 3) return BlockFail("%s: placement slot %d (0 to 3)", AWHAT, slot);
        float v[9];
        in.take(v, 36);
        if (in.bad) return BlockFail("%s: truncated placements", AWHAT);
        void *&p = w->AddedPlacements[index][slot];
        if (!p) p = malloc(36);
        if (!p) return BlockFail("%s: out of memory", AWHAT);
        memcpy(p, v, 36);
    }
}

CObject3D *ReadAdded(WOX *w, In &in, Form form, int index) {
    const WOXHeader &h = w->Header;
    std::unique_ptr<CObject3D> m(new CObject3D());
    m->Layer = 0;
    m->Light[0].attenuation = -1.0f;
    ReadName(in, m.get(), form == PACKED);
    const int secondary = h.secondaryStatus ? in.i32() : 2;
    int V, F;
    if (form == PACKED && h.texturePacking != 4) {
        V = in.u16();
        F = in.u16();
    } else {
        V = in.i32();
        F = in.i32();
    }
    if (in.bad || !CheckCounts(V, F) || !in.fits((long long)V * (form == PACKED ? 6 : 12) + (long long)F * (form == PACKED ? 6 : 12))) {
        BlockFail("%s: object %d counts %d, %d beyond its bytes", AWHAT, index, V, F);
        return nullptr;
    }
    m->Init(V, F);
    for (int f = 0; f < F; f++) UnlinkFace(m->Faces[f]);
    m->Attribut = secondary;
    if (form != RAW && h.recordForm >= 2) m->Group = in.i32();
    m->Coo = in.vec();
    m->Rot = in.vec();
    int keys;
    if (form == PACKED) {
        m->Env = in.u16();
        keys = in.u16();
    } else {
        m->Env = in.i32();
        keys = in.i32();
    }
    if (keys < 0 || keys > MAX_MORPH_KEYS) {
        m->Free();
        BlockFail("%s: object %d has %d keys, at most %d", AWHAT, index, keys, MAX_MORPH_KEYS);
        return nullptr;
    }
    if (form != RAW && h.envTexture) m->EnvMapping = in.u8() ? 1 : 0;
    if (h.propertyTexts) {
        m->Text = in.text();
        m->TextSize = m->Text ? (int)strlen(m->Text) + 1 : 0;
        if (!ReadPlacements(w, in, index)) {
            m->Free();
            return nullptr;
        }
    }
    if (keys > 0 && !in.fits((long long)keys * V * (form == PACKED ? 6 : 12))) {
        m->Free();
        BlockFail("%s: object %d keys beyond its bytes", AWHAT, index);
        return nullptr;
    }
    for (int k = 0; k < keys; k++) {
        m->VerticesKeys[k] = new CShortVertex[V > 0 ? V : 1];
        memset((void *)m->VerticesKeys[k], 0, sizeof(CShortVertex) * (size_t)(V > 0 ? V : 1));
    }
    m->nKeys = keys;
    for (int i = 0; i < V; i++) m->Vertices[i].Diffuse.Init(1, 1, 1, 1);
    auto readPos = [&](CVector mn, CVector mx) {
        if (form != PACKED) return in.vec();
        const unsigned qx = in.u16(), qy = in.u16(), qz = in.u16();
        return CVector{QuantDecode(qx, mn.x, mx.x), QuantDecode(qy, mn.y, mx.y), QuantDecode(qz, mn.z, mx.z)};
    };
    if (keys == 0) {
        CVector mn{0, 0, 0}, mx{0, 0, 0};
        if (form == PACKED) {
            mn = in.vec();
            mx = in.vec();
        }
        for (int i = 0; i < V; i++) {
            m->Vertices[i].Stok = readPos(mn, mx);
            m->Vertices[i].Map = in.map();
        }
    } else if (form == RAW) {
        for (int k = 0; k < keys; k++) {
            for (int i = 0; i < V; i++) m->Vertices[i].Map = in.map();
            for (int i = 0; i < V; i++) m->VerticesKeys[k][i].Stok = in.vec();
        }
    } else {
        for (int i = 0; i < V; i++) m->Vertices[i].Map = in.map();
        for (int k = 0; k < keys; k++) {
            CVector mn{0, 0, 0}, mx{0, 0, 0};
            if (form == PACKED) {
                mn = in.vec();
                mx = in.vec();
            }
            for (int i = 0; i < V; i++) m->VerticesKeys[k][i].Stok = readPos(mn, mx);
        }
    }
    if (keys > 0)
        for (int i = 0; i < V; i++) m->Vertices[i].Stok = m->VerticesKeys[0][i].Stok;
    const bool second = h.envTexture && m->EnvMapping == 1;
    for (int f = 0; f < F; f++) {
        CFace &fc = m->Faces[f];
        if (form == PACKED && h.texturePacking > 3) {
            fc.i0 = in.i32();
            fc.i1 = in.i32();
            fc.i2 = in.i32();
        } else if (form == PACKED) {
            fc.i0 = in.u16();
            fc.i1 = in.u16();
            fc.i2 = in.u16();
        } else {
            fc.i0 = in.i32();
            fc.i1 = in.i32();
            fc.i2 = in.i32();
        }
        if (form == RAW) {
            fc.nT = in.s16();
            fc.nT2 = in.s16();
        } else if (form == PACKED) {
            fc.nT = (int16_t)in.u16();
            if (second) fc.nT2 = (int16_t)in.u16();
            if (h.envTexture == 2) fc.Ref = in.u8();
        } else {
            fc.nT = (int16_t)(in.i32() & 0xffff);
            if (second) fc.nT2 = (int16_t)(in.i32() & 0xffff);
            if (h.envTexture == 2) fc.Ref = in.u8();
        }
        fc.Tag = 0;
    }
    if (in.bad || !FacesInRange(m.get())) {
        m->Free();
        BlockFail("%s: object %d damaged (face indices outside its vertices or truncated)", AWHAT, index);
        return nullptr;
    }
    // Face pointers now, so that nothing reads them unset; normals and the
    // radius come from the post stage.
    m->SetFaces();
    return m.release();
}

void StoreAdded(CDataContainer &c, WOX *w, const WOXHeader &h, Form form, int index) {
    CObject3D *m = w->addedObjects[index];
    StoreName(c, m, form == PACKED);
    if (h.secondaryStatus) c.storeInt(m->Attribut);
    const int V = m->nVertices, F = m->nFaces;
    const int keys = m->nKeys < 0 ? 0 : (m->nKeys > MAX_MORPH_KEYS ? MAX_MORPH_KEYS : m->nKeys);
    if (form == PACKED && h.texturePacking != 4) {
        c.storeWord((unsigned short)V);
        c.storeWord((unsigned short)F);
    } else {
        c.storeInt(V);
        c.storeInt(F);
    }
    if (form != RAW && h.recordForm >= 2) c.storeInt(m->Group);
    c.store(m->Coo);
    c.store(m->Rot);
    if (form == PACKED) {
        c.storeWord((unsigned short)m->Env);
        c.storeWord((unsigned short)keys);
    } else {
        c.storeInt(m->Env);
        c.storeInt(keys);
    }
    if (form != RAW && h.envTexture) c.storeChar(m->EnvMapping ? 1 : 0);
    if (h.propertyTexts) {
        c.storeString(m->Text ? m->Text : "");
        for (int s = 0; s < 4; s++) {
            const float *p = (const float *)w->AddedPlacements[index][s];
            if (!p) continue;
            c.storeInt(s);
            c.store(p, 36);
        }
        c.storeInt(-1);
    }
    auto storePos = [&](const CVector &p, const CVector &mn, const CVector &mx) {
        if (form == PACKED) StoreQ(c, p, mn, mx);
        else c.store(p);
    };
    if (keys == 0) {
        CVector mn, mx;
        if (form == PACKED) {
            BoxOf(V, [m](int i) { return m->Vertices[i].Stok; }, &mn, &mx);
            StoreBox(c, mn, mx);
        }
        for (int i = 0; i < V; i++) {
            storePos(m->Vertices[i].Stok, mn, mx);
            c.store(m->Vertices[i].Map);
        }
    } else if (form == RAW) {
        for (int k = 0; k < keys; k++) {
            for (int i = 0; i < V; i++) c.store(m->Vertices[i].Map);
            for (int i = 0; i < V; i++) c.store(m->VerticesKeys[k][i].Stok);
        }
    } else {
        for (int i = 0; i < V; i++) c.store(m->Vertices[i].Map);
        for (int k = 0; k < keys; k++) {
            CVector mn, mx;
            if (form == PACKED) {
                const CShortVertex *key = m->VerticesKeys[k];
                BoxOf(V, [key](int i) { return key[i].Stok; }, &mn, &mx);
                StoreBox(c, mn, mx);
            }
            for (int i = 0; i < V; i++) storePos(m->VerticesKeys[k][i].Stok, mn, mx);
        }
    }
    const bool second = h.envTexture && m->EnvMapping;
    for (int f = 0; f < F; f++) {
        const CFace &fc = m->Faces[f];
        if (form == PACKED && h.texturePacking > 3) {
            c.storeInt(fc.i0);
            c.storeInt(fc.i1);
            c.storeInt(fc.i2);
        } else if (form == PACKED) {
            c.storeWord((unsigned short)fc.i0);
            c.storeWord((unsigned short)fc.i1);
            c.storeWord((unsigned short)fc.i2);
        } else {
            c.storeInt(fc.i0);
            c.storeInt(fc.i1);
            c.storeInt(fc.i2);
        }
        if (form == RAW) {
            c.storeWord((short)fc.nT);
            c.storeWord((short)fc.nT2);
        } else if (form == PACKED) {
            c.storeWord((unsigned short)fc.nT);
            if (second) c.storeWord((unsigned short)fc.nT2);
            if (h.envTexture == 2) c.storeChar((char)fc.Ref);
        } else {
            c.storeInt((int)fc.nT);
            if (second) c.storeInt((int)fc.nT2);
            if (h.envTexture == 2) c.storeChar((char)fc.Ref);
        }
    }
}

// --- Records decoded on the loader's workers ---------------------------------
//
// In the per-object layout every record has a compressed block of its own,
// so the records can be decoded apart. The main thread moves through the
// byte source block by block, taking the packed bytes as they stand, and
// hands each record to the loader's worker pool; a worker inflates it on a
// coder of its own and builds the object (a record touches nothing of the
// scene but the entries of its own index); the main thread then puts the
// objects into the table in the file's order and stops at the first refused
// record with that record's reason, as reading them one after the other
// does.

using ReadRecord = std::function<CObject3D *(In &, int)>;

struct RecordJob {
    bool taken = false;  // the block was there (set before the job is handed over)
    PackedBlock block;
    CObject3D *object = nullptr;
    char reason[256] = "";
};

struct RecordRun {
    const char *what = nullptr;
    ReadRecord readOne;
    std::vector<RecordJob> jobs;
};

void DecodeRecord(RecordRun &run, int i, LZCOMPRESS &coder) {
    RecordJob &job = run.jobs[(size_t)i];
    if (!job.taken) return;
    BlockFailInto into(job.reason);
    CDataReader r;
    const bool decoded = r.getLZ(job.block, coder);
    // Bytes read from a file are let go at once: the packed records are
    // not all held until the end of the block.
    free(job.block.owned);
    job.block.owned = nullptr;
    if (!decoded) {
        BlockFail("%s: damaged compressed block", run.what);
        return;
    }
    In in;
    in.r = &r;
    job.object = run.readOne(in, i);
}

// A worker's job: records first to end - 1, on the worker's own coder
// (made at its first job, gone with the thread).
void DecodeRecords(void *context, int first, int end) {
    thread_local std::unique_ptr<LZCOMPRESS> coder;
    if (!coder) coder.reset(new LZCOMPRESS);
    for (int i = first; i < end; i++) DecodeRecord(*(RecordRun *)context, i, *coder);
}

// Workers for n records: the per-object layout of the compressed forms
// only; 1 means the records are read on the main thread.
int RecordWorkers(Form form, bool single, int n) {
    if (form == RAW || single) return 1;
    return LOADTEXTURE_RangeWorkers(n);
}

bool ReadRecordsOnWorkers(WOX *w, FILE *f, const char *what, int n, CObject3D **slots, int32_t *used,
                          ReadRecord readOne) {
    RecordRun run;
    run.what = what;
    run.readOne = std::move(readOne);
    run.jobs.resize((size_t)n);
    const int perJob = LOADTEXTURE_StartRanges(w, n, DecodeRecords, &run);
    int taken = 0;
    while (taken < n && CDataReader::takeLZ(f, &run.jobs[(size_t)taken].block) && !MyFILEError) {
        // The object this record replaces goes first, so that its storage
        // can take the new one, as when the records are read in turn.
        FreeMesh(slots[taken]);
        run.jobs[(size_t)taken].taken = true;
        taken++;
        if (taken % perJob == 0 || taken == n) LOADTEXTURE_Give((taken - 1) / perJob);
    }
    // The records of a job cut short by a refused block are decoded all the
    // same: the first refusal in the file's order is the one reported.
    if (taken < n && taken % perJob != 0) LOADTEXTURE_Give(taken / perJob);
    LOADTEXTURE_EndRun();
    bool whole = true;
    for (int i = 0; i < n; i++) {
        RecordJob &job = run.jobs[(size_t)i];
        if (whole && i == taken) {
            whole = BlockFail("%s: damaged compressed block", what);
        } else if (whole && !job.object) {
            whole = job.reason[0] ? BlockFail("%s", job.reason) : BlockFail("%s: object %d refused", what, i);
        } else if (whole) {
            slots[i] = job.object;
            *used = i + 1;
            job.object = nullptr;
        }
        FreeMesh(job.object);
        free(job.block.owned);
    }
    return whole;
}

// The count, then the records of one block into slots[0..), each in its own
// compressed block in the per-object layout; *used follows the records read.
template <class ReadOne>
bool ReadRecords(WOX *w, Form form, bool single, FILE *f, const char *what, CObject3D **slots, int32_t *used,
                 ReadOne readOne) {
    CDataReader r;
    int n = 0;
    if (!ReadCount(w->Header, form, single, r, f, what, &n)) return false;
    *used = 0;
    if (RecordWorkers(form, single, n) > 1) return ReadRecordsOnWorkers(w, f, what, n, slots, used, readOne);
    for (int i = 0; i < n; i++) {
        In in;
        in.f = f;
        if (form != RAW) {
            if (!single && !BlockReadLZ(r, f, what)) return false;
            in.r = &r;
        }
        FreeMesh(slots[i]);
        CObject3D *m = readOne(in, i);
        if (!m) return false;
        slots[i] = m;
        *used = i + 1;
    }
    return true;
}

}  // namespace

bool ReadWorldObjectBlock(WOX *w, unsigned, FILE *f) {
    const WOXHeader &h = w->Header;
    if (h.worldVersion == 0) return true;
    const Form form = FormOf(h);
    const bool single = h.worldVersion <= 2;
    return ReadRecords(w, form, single, f, WWHAT, w->objects, &w->nbObjects,
                       [&](In &in, int i) { return ReadWorld(w, in, form, i); });
}

bool WritableWorldObjectBlock(WOX *, int) { return true; }

void WriteWorldObjectBlock(WOX *w, FILE *f, CDataContainer *c, int flags) {
    const WOXHeader &h = w->Header;
    if (h.worldVersion == 0) return;
    const Form form = FormOf(h);
    const int n = Count(w->nbObjects);
    CObject3D empty;
    WriteRecords(f, *c, flags, form, h.worldVersion <= 2, n, [&](int i) {
        StoreWorld(*c, h, form, w->objects[i] ? w->objects[i] : &empty);
    });
}

bool ReadAddedObjectBlock(WOX *w, unsigned, FILE *f) {
    const WOXHeader &h = w->Header;
    if (h.addedVersion <= 0) return true;
    const Form form = FormOf(h);
    const bool single = h.addedVersion == 1;
    if (!ReadRecords(w, form, single, f, AWHAT, w->addedObjects, &w->nbAddedObjects,
                     [&](In &in, int i) { return ReadAdded(w, in, form, i); }))
        return false;
    const int code = h.tagTableSize;
    const int bytes = code == 1 ? 1024 : code == 2 ? 2048 : code == 3 ? 8192 : 0;
    if (!BlockRead(w->AddedTag, bytes, f)) return BlockFail("%s: truncated tag table", AWHAT);
    return true;
}

bool WritableAddedObjectBlock(WOX *, int) { return true; }

void WriteAddedObjectBlock(WOX *w, FILE *f, CDataContainer *c, int flags) {
    const WOXHeader &h = w->Header;
    if (h.addedVersion <= 0) return;
    const Form form = FormOf(h);
    const int n = Count(w->nbAddedObjects);
    // Empty entries are written as empty objects so that the numbers stay.
    for (int i = 0; i < n; i++)
        if (!w->addedObjects[i]) w->addedObjects[i] = new CObject3D();
    WriteRecords(f, *c, flags, form, h.addedVersion == 1, n, [&](int i) { StoreAdded(*c, w, h, form, i); });
    BlockWrite(w->AddedTag, h.tagTableSize <= 2 ? 2048 : WOX_MAX_OBJECTS, f);
}
