// The world pre-calculation block: for every world-object slot, the lit and
// region-grouped mesh its drawing copy is made from, in full precision, in
// one of the quantised packings, or raw; in one compressed block for all
// objects or one per object. The loader rebuilds the drawing copies (and,
// with tessellation on, the untessellated copies) from it.
#include "scene/scene_blocks.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char *WHAT = "world pre-calculation block";

// The layout choices behind every branch below. FormOf derives them for both the reader and the
// writer, so the two pick the same layout from the same header.
struct PrecalcForm {
    int packing;      // 0 full precision, 1 to 4 quantised
    bool raw;         // packing 0 with compression word 0
    bool single;      // one compressed block for all objects
    bool plusFive;    // older lightmap numbering
};

PrecalcForm FormOf(const WOXHeader &h) {
    PrecalcForm p;
    p.packing = h.texturePacking;
    p.raw = p.packing == 0 && h.compression == 0;
    p.single = h.worldVersion <= 2;
    p.plusFive = h.precalcVersion == 1;
    return p;
}

// Both products are computed in 64 bits, because a large count would overflow int: 100000000
// vertices at 28 bytes is already 2800000000. A negative left also fails, even with zero counts,
// so input too short for the fixed part of a record is refused before Init allocates anything.
bool CheckCounts(int V, int F, long long perV, long long perF, long long left) {
    if (V < 0 || F < 0) return false;
    return (long long)V * perV + (long long)F * perF <= left;
}

// Run on every mesh after its faces are read and before PlaceCopy gets it, so later steps can use
// i0, i1 and i2 as vertex indices without checking again. A mesh without faces passes.
bool CheckFaces(const CObject3D *m) {
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        if (F.i0 < 0 || F.i1 < 0 || F.i2 < 0 || F.i0 >= m->nVertices || F.i1 >= m->nVertices ||
            F.i2 >= m->nVertices)
            return false;
    }
    return true;
}

// Fields a given layout does not store keep these values: nT2, for example, stays 0 for everything
// but raw records.
void ClearFace(CFace &F) {
    memset(&F, 0, sizeof(F));
    F.f01 = F.f12 = F.f20 = -2;
}

// Zero is kept as zero, so a face numbered 0 stays recognisable after the shift: with the older
// numbering 3 becomes 8, while 0 stays 0.
int PlusFive(int n, bool on) { return on && n != 0 ? n + 5 : n; }

// One full-precision record (also the raw record, whose texture word keeps
// its upper 16 bits as the secondary texture number).
CObject3D *ReadFull(CDataReader &r, const PrecalcForm &form, WOX *w) {
    const int V = r.readInt(), F = r.readInt();
    // 28 bytes per vertex are a position of 12 and two map pairs of 8. 32 per face are three
    // indices, the texture word, nL, Aux, two single bytes, a skipped word and Tag. The 24 set
    // aside are Coo and Rot, which are still unread here.
    if (r.error || !CheckCounts(V, F, 28, 32, (long long)r.remaining() - 24)) {
        BlockFail("%s: object counts %d, %d beyond its bytes", WHAT, V, F);
        return nullptr;
    }
    std::unique_ptr<CObject3D> m(new CObject3D());
    m->Init(V, F);
    m->Coo = r.readVector();
    m->Rot = r.readVector();
    for (int i = 0; i < V; i++) {
        CVertex &v = m->Vertices[i];
        v.Stok = r.readVector();
        v.Map = r.readMap();
        v.Map2 = r.readMap();
        v.Diffuse.Init(1, 1, 1, 1);
    }
    for (int f = 0; f < F; f++) {
        CFace &fc = m->Faces[f];
        ClearFace(fc);
        fc.i0 = r.readInt();
        fc.i1 = r.readInt();
        fc.i2 = r.readInt();
        const unsigned tex = r.readUInt();
        fc.nT = (int16_t)(tex & 0xffff);
        if (form.raw) fc.nT2 = (int16_t)(tex >> 16);
        fc.nL = PlusFive(r.readInt(), form.plusFive);
        fc.Aux = PlusFive(r.readInt(), form.plusFive);
        fc.Ref = r.readChar();
        fc.Flags8 = r.readChar();
        // Skips the two filler bytes that StoreFull writes as zero; without this read, Tag and
        // every later face would be taken from the wrong offset.
        r.readWord();
        fc.Tag = r.readInt();
        // Applies to raw records with both lightmap switches set, and replaces the Aux just read.
        // It has to follow the PlusFive calls, whose result it tests and overwrites.
        if (form.raw && w->LightmapSwitchA && w->LightmapSwitchC && fc.nL == 0) fc.Aux = 2;
    }
    if (r.error || !CheckFaces(m.get())) {
        m->Free();
        BlockFail("%s: face indices outside the vertices", WHAT);
        return nullptr;
    }
    // Ownership passes to the caller, which hands the mesh on to PlaceCopy.
    return m.release();
}

CObject3D *ReadQuantised(CDataReader &r, const PrecalcForm &form) {
    const int p = form.packing;
    int V, F;
    // Only packing 4 has 32-bit counts and indices. The others use 16-bit words, so their counts
    // read as 0 to 65535.
    if (p == 4) {
        V = r.readInt();
        F = r.readInt();
    } else {
        V = r.readWord();
        F = r.readWord();
    }
    // Three position words and Map take 14 bytes; Map2 adds 4 as two words in packing 1, or 8 as
    // floats otherwise.
    const long long perV = p == 1 ? 18 : 22;
    // Packings 3 and 4 have three indices (6 or 12 bytes) plus three 24-bit values, giving 15 or
    // 21 bytes. Packings 1 and 2 differ by one byte because Tag is a byte in the first and a word
    // in the second. The 48 bytes set aside below are Coo, Rot and the two box corners.
    const long long perF = p >= 3 ? (p == 4 ? 12 : 6) + 9 : (p == 1 ? 19 : 20);
    if (r.error || !CheckCounts(V, F, perV, perF, (long long)r.remaining() - 48)) {
        BlockFail("%s: object counts %d, %d beyond its bytes", WHAT, V, F);
        return nullptr;
    }
    std::unique_ptr<CObject3D> m(new CObject3D());
    m->Init(V, F);
    m->Coo = r.readVector();
    m->Rot = r.readVector();
    const CVector mn = r.readVector(), mx = r.readVector();
    for (int i = 0; i < V; i++) {
        CVertex &v = m->Vertices[i];
        const unsigned qx = r.readWord(), qy = r.readWord(), qz = r.readWord();
        // Each axis is decoded against its own range in the stored box, so the corners must be
        // read before the first vertex.
        v.Stok.Init(QuantDecode(qx, mn.x, mx.x), QuantDecode(qy, mn.y, mx.y), QuantDecode(qz, mn.z, mx.z));
        v.Map = r.readMap();
        if (p == 1) {
            const unsigned a = r.readWord(), b = r.readWord();
            v.Map2.Init((float)a * WOX_Q_STEP, (float)b * WOX_Q_STEP);
        } else {
            v.Map2 = r.readMap();
        }
        v.Diffuse.Init(1, 1, 1, 1);
    }
    // All faces are cleared up front because packings 3 and 4 fill each face over several passes;
    // clearing inside a later pass would wipe the indices already read.
    for (int f = 0; f < F; f++) ClearFace(m->Faces[f]);
    // These packings store faces column by column: all index triples, then all packed words, then
    // all nL, then all Aux. The four loops must stay separate and in this order.
    if (p >= 3) {
        for (int f = 0; f < F; f++) {
            CFace &fc = m->Faces[f];
            if (p == 4) {
                fc.i0 = r.readInt();
                fc.i1 = r.readInt();
                fc.i2 = r.readInt();
            } else {
                fc.i0 = r.readWord();
                fc.i1 = r.readWord();
                fc.i2 = r.readWord();
            }
        }
        for (int f = 0; f < F; f++) {
            CFace &fc = m->Faces[f];
            // Bits 0 to 10 hold nT, 11 to 13 Tag, 14 and 15 Ref, 16 to 19 Flags8. The word 217093,
            // for example, gives nT 5, Tag 2, Ref 1 and Flags8 3.
            const unsigned word = r.readUInt24();
            fc.nT = (int16_t)(word & 2047);
            fc.Tag = (int32_t)((word >> 11) & 7);
            fc.Ref = (uint8_t)((word >> 14) & 3);
            fc.Flags8 = (uint8_t)((word >> 16) & 15);
        }
        for (int f = 0; f < F; f++) m->Faces[f].nL = (int32_t)r.readUInt24();
        for (int f = 0; f < F; f++) m->Faces[f].Aux = (int32_t)r.readUInt24();
    } else {
        for (int f = 0; f < F; f++) {
            CFace &fc = m->Faces[f];
            fc.i0 = r.readWord();
            fc.i1 = r.readWord();
            fc.i2 = r.readWord();
            fc.nT = (int16_t)r.readWord();
            fc.nL = PlusFive(r.readInt(), form.plusFive);
            fc.Aux = PlusFive(r.readInt(), form.plusFive);
            fc.Ref = r.readChar();
            fc.Flags8 = r.readChar();
            fc.Tag = p == 1 ? (int32_t)r.readChar() : (int32_t)r.readWord();
        }
    }
    if (r.error || !CheckFaces(m.get())) {
        m->Free();
        BlockFail("%s: face indices outside the vertices", WHAT);
        return nullptr;
    }
    return m.release();
}

// The generator is made on first use and reused for the following objects. WOX::Boxes deletes it
// and clears the pointer, after which the next call makes a new one.
CGenerator *SharedGenerator(WOX *w) {
    if (!w->Generator) w->Generator = new CGenerator(150000, 50000);
    return w->Generator;
}

// The copy of slot i from the mesh read: the mesh itself, or with
// tessellation on the planar regrouping of the mesh (untessellated copy)
// and of its tessellated form (drawing copy).
bool PlaceCopy(WOX *w, int i, CObject3D *mesh, const PrecalcForm &form) {
    for (int f = 0; f < mesh->nFaces; f++) mesh->Faces[f].Tag2 = 0;
    mesh->SetFaces();
    mesh->CalculateNormals(-1);
    // Raw records are placed as they are even with tessellation on, and then WorldMeshes3 gets
    // nothing.
    if (form.raw || !w->Tessellation) {
        w->WorldMeshes2[i] = mesh;
        return true;
    }
    CGenerator *g = SharedGenerator(w);
    // The generator is shared, so its counts are reset before each use; otherwise geometry from
    // the previous object would be joined to this one.
    g->nVertices = g->nFaces = 0;
    g->AddPlanar(mesh);
    w->WorldMeshes3[i] = g->pResObjet();
    // The length limit passed to the tessellation is 4 for the quantised packings and 6 for full
    // precision.
    const float L = form.packing ? 4.0f : 6.0f;
    // Three passes, each working on the result of the one before. A null result skips the
    // remaining passes and leads to the failure below.
    CObject3D *T = mesh->TesselateLength2(L);
    CObject3D *T2 = T ? T->TesselateLength2(L) : nullptr;
    CObject3D *T3 = T2 ? T2->TesselateLength2(L) : nullptr;
    g->nVertices = g->nFaces = 0;
    if (T3) g->AddPlanarMod(T3);
    CObject3D *copy = T3 ? g->pResObjet() : nullptr;
    FreeMesh(T);
    FreeMesh(T2);
    FreeMesh(T3);
    if (!copy) {
        FreeMesh(mesh);
        return BlockFail("%s: tessellation failed", WHAT);
    }
    // The generator was given only the tessellated geometry, so placement, planes, lights and Env
    // are carried over from mesh, which must stay alive until this is done.
    copy->Coo = mesh->Coo;
    copy->Rot = mesh->Rot;
    copy->Reflect = mesh->Reflect;
    memcpy(copy->Planes, mesh->Planes, sizeof(copy->Planes));
    copy->nPlanes = mesh->nPlanes;
    memcpy(copy->Lights, mesh->Lights, sizeof(copy->Lights));
    copy->Env = mesh->Env;
    for (int v = 0; v < copy->nVertices; v++) copy->Vertices[v].Diffuse.Init(1, 1, 1, 1);
    // The regrouped copy has its own faces and vertices, so the face setup and normals made for
    // mesh are made again for it.
    copy->SetFaces();
    copy->CalculateNormals(-1);
    w->WorldMeshes2[i] = copy;
    FreeMesh(mesh);
    return true;
}

}  // namespace

bool ReadPrecalcBlock(WOX *w, unsigned, FILE *f) {
    const WOXHeader &h = w->Header;
    // Stays 0 when there is no block or the count is refused, and becomes 1 once the object count
    // has been accepted.
    WOXClosingStages = 0;
    if (h.precalcVersion == 0) return true;
    const PrecalcForm form = FormOf(h);
    if (form.packing > 4) return BlockFail("%s: texture packing %d", WHAT, form.packing);
    CDataReader r;
    int n = 0;
    // The count stands in front of the records as a plain value, except in the single-block form,
    // where it is the first item inside the compressed data.
    if (form.raw || !form.single) {
        int32_t c = 0;
        if (!BlockReadValue(c, f)) return BlockFail("%s: truncated", WHAT);
        n = c;
    } else {
        if (!BlockReadLZ(r, f, WHAT)) return false;
        n = form.packing ? (int)r.readWord() : r.readInt();
        if (r.error) return BlockFail("%s: truncated", WHAT);
    }
    if (n < 0 || n > WOX_MAX_OBJECTS) return BlockFail("%s: %d objects, at most %d", WHAT, n, WOX_MAX_OBJECTS);
    w->nbObjects = n;
    WOXClosingStages = 1;
    for (int i = 0; i < n; i++) {
        if (form.raw) {
            int32_t vf[2];
            if (!BlockRead(vf, 8, f)) return BlockFail("%s: truncated", WHAT);
            // The huge limit makes this a test for negative counts only: even two counts of
            // 2147483647 need under 2 to the 40th bytes. The real size test is the BlockFits call
            // below.
            if (!CheckCounts(vf[0], vf[1], 28, 32, 1ll << 40)) return BlockFail("%s: object counts %d, %d", WHAT, vf[0], vf[1]);
            const long long bytes = 24 + (long long)vf[0] * 28 + (long long)vf[1] * 32;
            if (!BlockFits(bytes, f) || bytes > 0x7fffffffll)
                return BlockFail("%s: object of %lld bytes beyond the file", WHAT, bytes);
            // The 8 extra bytes put the two counts back in front of the record, so ReadFull can
            // parse it from its start. With 4 vertices and 2 faces, bytes is 200 and the buffer
            // holds 208.
            char *buf = (char *)malloc((size_t)bytes + 8);
            if (!buf) return BlockFail("%s: out of memory", WHAT);
            memcpy(buf, vf, 8);
            const bool ok = BlockRead(buf + 8, (int)bytes, f);
            if (ok) r.get(buf, (int)bytes + 8);
            free(buf);
            if (!ok) return BlockFail("%s: truncated", WHAT);
        } else if (!form.single) {
            // Each object has its own compressed block here. In the single-block form nothing is
            // loaded in this loop, and r just continues from one record to the next.
            if (!BlockReadLZ(r, f, WHAT)) return false;
        }
        CObject3D *m = form.packing ? ReadQuantised(r, form) : ReadFull(r, form, w);
        if (!m) return false;
        // The old copies are released only after the new mesh has been read, so a damaged record
        // leaves the copies of its slot in place.
        FreeMesh(w->WorldMeshes2[i]);
        FreeMesh(w->WorldMeshes3[i]);
        if (!PlaceCopy(w, i, m, form)) return false;
    }
    return true;
}

bool WritablePrecalcBlock(WOX *, int) { return true; }

namespace {

// With tessellation the untessellated copy is saved, since the reader tessellates again and would
// otherwise subdivide an already subdivided mesh. The world object itself is the fallback, and the
// result may still be null.
CObject3D *SavedMesh(WOX *w, int i) {
    CObject3D *m = w->Header.tessellation ? w->WorldMeshes3[i] : w->WorldMeshes2[i];
    return m ? m : w->objects[i];
}

// A null mesh is written as a record with zero counts and zero vectors, so the records after it
// keep their slot numbers.
void StoreFull(CDataContainer &c, CObject3D *m, bool raw) {
    const int V = m ? m->nVertices : 0, F = m ? m->nFaces : 0;
    c.storeInt(V);
    c.storeInt(F);
    c.store(m ? m->Coo : CVector{0, 0, 0});
    c.store(m ? m->Rot : CVector{0, 0, 0});
    for (int i = 0; i < V; i++) {
        const CVertex &v = m->Vertices[i];
        c.store(v.Stok);
        c.store(v.Map);
        c.store(v.Map2);
    }
    for (int f = 0; f < F; f++) {
        const CFace &fc = m->Faces[f];
        c.storeInt(fc.i0);
        c.storeInt(fc.i1);
        c.storeInt(fc.i2);
        // Raw records keep the secondary texture number in the upper half.
        if (raw) c.storeUInt((unsigned)(uint16_t)fc.nT | ((unsigned)(uint16_t)fc.nT2 << 16));
        else c.storeInt((int)fc.nT);
        c.storeInt(fc.nL);
        c.storeInt(fc.Aux);
        c.storeChar((char)fc.Ref);
        c.storeChar((char)fc.Flags8);
        c.storeWord((unsigned short)0);
        c.storeInt(fc.Tag);
    }
}

// Follows the column order that ReadQuantised expects for packings 3 and 4; a change to one must
// be made in the other.
void StoreQuantised(CDataContainer &c, CObject3D *m, int packing) {
    const int V = m ? m->nVertices : 0, F = m ? m->nFaces : 0;
    if (packing == 4) {
        c.storeInt(V);
        c.storeInt(F);
    } else {
        c.storeWord((unsigned short)V);
        c.storeWord((unsigned short)F);
    }
    c.store(m ? m->Coo : CVector{0, 0, 0});
    c.store(m ? m->Rot : CVector{0, 0, 0});
    // The box starts inverted so that the first vertex sets both corners. A mesh without vertices
    // stores these start values, which no vertex is then decoded against.
    CVector mn{1000000, 1000000, 1000000}, mx{-1000000, -1000000, -1000000};
    for (int i = 0; i < V; i++) {
        const CVector &p = m->Vertices[i].Stok;
        mn.Init(p.x < mn.x ? p.x : mn.x, p.y < mn.y ? p.y : mn.y, p.z < mn.z ? p.z : mn.z);
        mx.Init(p.x > mx.x ? p.x : mx.x, p.y > mx.y ? p.y : mx.y, p.z > mx.z ? p.z : mx.z);
    }
    c.store(mn);
    c.store(mx);
    for (int i = 0; i < V; i++) {
        const CVertex &v = m->Vertices[i];
        // Encoding uses the very corners stored above, because the reader decodes with those.
        c.storeWord((unsigned short)QuantEncode(v.Stok.x, mn.x, mx.x));
        c.storeWord((unsigned short)QuantEncode(v.Stok.y, mn.y, mx.y));
        c.storeWord((unsigned short)QuantEncode(v.Stok.z, mn.z, mx.z));
        c.store(v.Map);
        c.store(v.Map2);
    }
    for (int f = 0; f < F; f++) {
        const CFace &fc = m->Faces[f];
        if (packing == 4) {
            c.storeInt(fc.i0);
            c.storeInt(fc.i1);
            c.storeInt(fc.i2);
        } else {
            c.storeWord((unsigned short)fc.i0);
            c.storeWord((unsigned short)fc.i1);
            c.storeWord((unsigned short)fc.i2);
        }
    }
    for (int f = 0; f < F; f++) {
        const CFace &fc = m->Faces[f];
        // The sum acts as bit packing only while each field fits its width: nT up to 2047, Tag up
        // to 7, Ref up to 3. Tag 2, nT 5, Ref 1 and Flags8 3 give 4096 + 5 + 16384 + 196608 =
        // 217093.
        c.storeUInt24((unsigned)(fc.Tag * 2048 + fc.nT + fc.Ref * 16384 + fc.Flags8 * 65536));
    }
    for (int f = 0; f < F; f++) c.storeUInt24((unsigned)m->Faces[f].nL);
    for (int f = 0; f < F; f++) c.storeUInt24((unsigned)m->Faces[f].Aux);
}

}  // namespace

void WritePrecalcBlock(WOX *w, FILE *f, CDataContainer *c, int flags) {
    const WOXHeader &h = w->Header;
    if (h.precalcVersion == 0) return;
    const PrecalcForm form = FormOf(h);
    const int n = w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects);
    // Appends one object's record to c without writing to the file; the three forms below differ
    // in when c is written out.
    auto store = [&](int i) {
        if (form.packing) StoreQuantised(*c, SavedMesh(w, i), form.packing);
        else StoreFull(*c, SavedMesh(w, i), form.raw);
    };
    if (form.raw) {
        // Raw: the records as plain values, nothing compressed.
        BlockWriteValue((uint32_t)n, f);
        for (int i = 0; i < n; i++) {
            store(i);
            const unsigned len = c->getLength();
            BlockWrite(c->getData(), len, f);
            // Empties the container for the next object, whose write would otherwise repeat this
            // record.
            c->clean();
        }
        return;
    }
    if (form.single) {
        // The count goes into the container ahead of the records, with the same width the reader
        // expects: a word for the quantised packings, an int for full precision.
        if (form.packing) c->storeWord((unsigned short)n);
        else c->storeInt(n);
        for (int i = 0; i < n; i++) store(i);
        BlockWriteLZ(*c, f, flags);
        return;
    }
    BlockWriteValue((uint32_t)n, f);
    for (int i = 0; i < n; i++) {
        store(i);
        // One compressed block per object, matching the BlockReadLZ call inside the reader's loop.
        BlockWriteLZ(*c, f, flags);
    }
}
