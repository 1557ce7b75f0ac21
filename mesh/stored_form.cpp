// The byte record of a mesh (tag 1001, or 1002 with 32-bit vertex indices
// for meshes whose indices do not fit in 16 bits, more than 65,536 vertices) and the sleeping form: the
// records of the mesh and of its Ghost and ShadowProxy, compressed into one
// block held in Packed while the geometry is released.
//
// Record: tag, nV, nF, nK, cloth flags, Coo, Rot, EnvMapping, Name (128),
// nPlanes, 6 planes, 16 lights, Env, Reflect, nRef, text length L (-1 no
// text) and L bytes, then nV vertices, nF faces and nK keys of nV entries.
// The extended vertex / face fields and the key normals are written and read
// when the mesh's Extended byte is set.
#include "core/datacontainer.h"
#include "mesh/object3d.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Turns a mesh into a flat byte record and back, and uses those records to let a mesh sleep as one
// compressed block. SetForm with form 1 runs store over the mesh and its attached meshes,
// compresses the result and then frees the geometry; with other values it decompresses the block
// and feeds it to read in the same order. The writer, the reader and the size formula must agree
// on the order and width of the fields, so a change to one has to be made in all three. A mesh's
// Extended setting is not in its record but decides the layout, so it has to be the same on
// reading as on writing.
const int TAG_16 = 1001;
const int TAG_32 = 1002;
const int VERTEX_INDEX_LIMIT = 65536;  // largest vertex count of a 1001 record (indices 0 to 65535)

// Bytes after the text block for the given counts.
uint64_t BodyBytes(int tag, bool extended, int nV, int nF, int nK) {
    // 20 is a position of three floats and a map of two; the extended 12 add a second map and two
    // 16-bit words. A 1001 record without extended fields, with 8 vertices, 12 faces and 1 key,
    // needs 8 * 20 + 12 * 6 + 8 * 12 = 328 bytes.
    const uint64_t vertex = 20 + (extended ? 12 : 0);
    // The extended 20 bytes of a face are six 16-bit words and two 32-bit integers.
    const uint64_t face = (tag == TAG_32 ? 12 : 6) + (extended ? 20 : 0);
    const uint64_t key = 12 + (extended ? 12 : 0);
    return (uint64_t)nV * vertex + (uint64_t)nF * face + (uint64_t)nK * (uint64_t)nV * key;
}

// Writes the low byte first whatever the byte order of the machine: 300 becomes 2C 01 00 00.
void PutLE32(char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (char)((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Length of the text to store, without its final null. With keys the text holds several names, so
// KeyNamesLength measures it instead of a search for the first null; without keys the search stops
// at TextSize, so that "ab", a null and two more bytes give 2, and five bytes without a null give
// 5.
int anim_stringlen(CObject3D *obj) {
    if (!obj || !obj->Text) return 0;
    const char *t = obj->Text;
    const size_t size = obj->TextSize > 0 ? (size_t)obj->TextSize : 0;
    if (obj->nKeys <= 0) {
        if (!size) return (int)strlen(t);
        const void *nul = memchr(t, 0, size);
        return nul ? (int)((const char *)nul - t) : (int)size;
    }
    const size_t len = KeyNamesLength(t, obj->nKeys, size);
    if (len > 0 && t[len - 1] == 0) return (int)(len - 1);
    return (int)len;
}

void CObject3D::store(CDataContainer *data) {
    const bool ext = Extended != 0;
    // The highest index is one below the count: 65,536 vertices still make a 1001 record, 65,537
    // need 1002.
    const int tag = nVertices > VERTEX_INDEX_LIMIT ? TAG_32 : TAG_16;
    data->storeInt(tag);
    data->storeInt(nVertices);
    data->storeInt(nFaces);
    data->storeInt(nKeys);
    // Only the presence of the cloth arrays is recorded, not their contents.
    data->storeInt(ClothSpeed ? 1 : 0);
    data->storeInt(ClothForce ? 1 : 0);
    data->store(Coo);
    data->store(Rot);
    data->storeInt(EnvMapping ? 1 : 0);
    data->store(Name, 128);
    data->storeInt(nPlanes);
    for (int i = 0; i < 6; i++) {
        data->storeFloat(Planes[i].a);
        data->storeFloat(Planes[i].b);
        data->storeFloat(Planes[i].c);
        data->storeFloat(Planes[i].d);
    }
    for (int i = 0; i < 16; i++) data->storeInt(Lights[i]);
    data->storeInt(Env);
    data->storeInt(Reflect);
    data->storeInt(nRef);
    // Here -1 stands for no text and 0 for an empty one; read leaves the mesh's Text as it is for
    // both.
    const int L = Text ? anim_stringlen(this) : -1;
    data->storeInt(L);
    if (L > 0) data->store(Text, L);
    for (int i = 0; i < nVertices; i++) {
        const CVertex &v = Vertices[i];
        data->store(v.Stok);
        data->store(v.Map);
        if (ext) {
            data->store(v.Map2);
            data->storeWord((int)v.Sel);
            data->storeWord((int)v.Index);
        }
    }
    for (int i = 0; i < nFaces; i++) {
        const CFace &f = Faces[i];
        if (tag == TAG_32) {
            data->storeInt(f.i0);
            data->storeInt(f.i1);
            data->storeInt(f.i2);
        } else {
            data->storeWord(f.i0);
            data->storeWord(f.i1);
            data->storeWord(f.i2);
        }
        if (ext) {
            data->storeWord(f.Tag);
            data->storeWord((int)f.Tag2);
            data->storeWord((int)f.nT);
            data->storeWord((int)f.nT2);
            data->storeInt(f.nL);
            data->storeInt(f.Aux);
            data->storeWord((int)f.Ref);
            data->storeWord((int)f.Flags8);
        }
    }
    for (int k = 0; k < nKeys && k < MAX_MORPH_KEYS; k++)
        for (int i = 0; i < nVertices; i++) {
            data->store(VerticesKeys[k][i].Stok);
            if (ext) data->store(VerticesKeys[k][i].Norm);
        }
}

// Everything is read and checked into local storage first: the mesh takes
// the record over only when the whole of it was there and sound.
int CObject3D::read(CDataReader *data) {
    // Returns the record's tag when the mesh was filled, -1 for a short or unsound record, and an
    // unknown tag as it was found. Callers therefore compare the result with both known tags
    // rather than with -1 alone.
    if (!data || data->remaining() < 4) return -1;
    const int tag = data->readInt();
    if (tag != TAG_16 && tag != TAG_32) return tag;
    const bool ext = Extended != 0;

    const int nV = data->readInt(), nF = data->readInt(), nK = data->readInt();
    const int cloth1 = data->readInt(), cloth2 = data->readInt();
    const CVector coo = data->readVector(), rot = data->readVector();
    const int envMapping = data->readInt();
    char name[128];
    data->readData(name, 128);
    name[127] = 0;
    const int planes = data->readInt();
    CPlane plane[6];
    for (int i = 0; i < 6; i++) {
        const float a = data->readFloat(), b = data->readFloat(), c = data->readFloat(), d = data->readFloat();
        plane[i].Init(a, b, c, d);
    }
    int lights[16];
    for (int i = 0; i < 16; i++) lights[i] = data->readInt();
    const int env = data->readInt(), reflect = data->readInt(), nref = data->readInt();
    const int L = data->readInt();
    // The counts are checked before they size an allocation or enter BodyBytes, where a negative
    // one would turn into a huge unsigned value. The limit on nK also keeps the later writes to
    // VerticesKeys within MAX_MORPH_KEYS.
    if (data->error || nV < 0 || nF < 0 || nK < 0 || nK > MAX_MORPH_KEYS || planes < 0 || planes > 6) return -1;
    if (L > 0 && (unsigned)L > data->remaining()) return -1;

    // Held with free as its deleter because the mesh's Text, which takes it over, is itself
    // released with free.
    std::unique_ptr<char, decltype(&free)> text(nullptr, &free);
    if (L > 0) {
        // The extra zeroed byte puts back the terminator that anim_stringlen left out.
        text.reset((char *)calloc((size_t)L + 1, 1));
        data->readData(text.get(), L);
    }
    // Compared before the arrays are allocated, so a damaged count cannot ask for more elements
    // than the remaining bytes could fill.
    if (BodyBytes(tag, ext, nV, nF, nK) > data->remaining()) return -1;

    std::unique_ptr<CVertex[]> vertices(new CVertex[nV]);
    for (int i = 0; i < nV; i++) {
        CVertex &v = vertices[i];
        // Fields that the record does not carry start at zero.
        memset((void *)&v, 0, sizeof v);
        v.Stok = data->readVector();
        v.Map = data->readMap();
        if (ext) {
            v.Map2 = data->readMap();
            v.Sel = data->readWord();
            v.Index = data->readWord();
        }
    }
    std::unique_ptr<CFace[]> faces(new CFace[nF]);
    for (int i = 0; i < nF; i++) {
        CFace &f = faces[i];
        memset((void *)&f, 0, sizeof f);
        if (tag == TAG_32) {
            f.i0 = data->readInt();
            f.i1 = data->readInt();
            f.i2 = data->readInt();
        } else {
            f.i0 = data->readWord();
            f.i1 = data->readWord();
            f.i2 = data->readWord();
        }
        // One index outside 0 to nV - 1 rejects the whole record, since later steps use the
        // indices to address vertices directly. With nV at 0 no face passes.
        if (f.i0 < 0 || f.i0 >= nV || f.i1 < 0 || f.i1 >= nV || f.i2 < 0 || f.i2 >= nV) return -1;
        f.f01 = f.f12 = f.f20 = -2;
        if (ext) {
            f.Tag = data->readWord();
            f.Tag2 = (int16_t)data->readWord();
            f.nT = (int16_t)data->readWord();
            f.nT2 = (int16_t)data->readWord();
            f.nL = data->readInt();
            f.Aux = data->readInt();
            f.Ref = (uint8_t)data->readWord();
            f.Flags8 = (uint8_t)data->readWord();
        }
    }
    // The keys, like the vertices and faces, stay in owning pointers until the end, so each early
    // return frees them.
    std::vector<std::unique_ptr<CShortVertex[]>> keys((size_t)nK);
    for (int k = 0; k < nK; k++) {
        keys[k].reset(new CShortVertex[nV]);
        for (int i = 0; i < nV; i++) {
            keys[k][i].Stok = data->readVector();
            if (ext)
                keys[k][i].Norm = data->readVector();
            else
                keys[k][i].InitNorm(0.0f, 0.0f, 0.0f);
        }
    }
    if (data->error) return -1;

    // The record is whole: the mesh takes it over.
    Vertices = vertices.release();
    // release hands the arrays over without freeing what the mesh pointed to before, so a mesh
    // that already has geometry must be freed first, as SetForm does.
    Faces = faces.release();
    nVertices = nV;
    nFaces = nF;
    nKeys = nK;
    for (int k = 0; k < nK; k++) VerticesKeys[k] = keys[k].release();
    // The cloth arrays come back at full size but at rest, with every vector zero.
    if (cloth1) {
        ClothSpeed = new CVector[nV];
        for (int i = 0; i < nV; i++) ClothSpeed[i].Init(0.0f, 0.0f, 0.0f);
    }
    if (cloth2) {
        ClothForce = new CVector[nV];
        for (int i = 0; i < nV; i++) ClothForce[i].Init(0.0f, 0.0f, 0.0f);
    }
    Coo = coo;
    Rot = rot;
    EnvMapping = envMapping != 0;
    memcpy(Name, name, 128);
    nPlanes = planes;
    for (int i = 0; i < 6; i++) Planes[i] = plane[i];
    for (int i = 0; i < 16; i++) Lights[i] = lights[i];
    Env = env;
    Reflect = reflect;
    nRef = nref;
    if (L > 0) {
        free(Text);
        Text = text.release();
        TextSize = L + 1;
    }
    // Vertex normals are not in the record, so they are computed again, once the arrays and counts
    // are in place.
    SetFaces();
    CalculateNormals(-1);
    return tag;
}

// A sub-mesh read from the next record of the reader; null when the record
// is not sound.
static CObject3D *ReadSubMesh(CDataReader *r) {
    CObject3D *m = new CObject3D;
    const int tag = m->read(r);
    if (tag == TAG_16 || tag == TAG_32) return m;
    m->Free();
    delete m;
    return nullptr;
}

// Form 1 packs the mesh and returns the size of the block in bytes, or -1 if it is already packed
// or the packing fails. Any other value unpacks it.
int CObject3D::SetForm(int form) {
    if (form == 1) {
        if (Packed) return -1;
        CDataContainer data;
        // The two flags come first because the records that follow do not say whose they are;
        // unpacking reads them to know which attached meshes to expect.
        data.storeInt(Ghost ? 1 : 0);
        data.storeInt(ShadowProxy ? 1 : 0);
        store(&data);
        if (Ghost) Ghost->store(&data);
        if (ShadowProxy) ShadowProxy->store(&data);
        const unsigned int U = data.getLength();
        data.compressFast();
        const unsigned int P = data.getLZLength();
        const char *lz = data.getLZData();
        // The upper limit leaves room for the 8 header bytes: 0x7FFFFFF0 + 8 still fits in the
        // signed 32-bit PackedSize.
        if (P == 0xFFFFFFFFu || (P > 0 && !lz) || P > 0x7FFFFFF0u) return -1;
        char *block = (char *)malloc((size_t)P + 8);
        if (!block) return -1;
        // The block starts with the compressed length, then the uncompressed one, then the data;
        // 300 compressed bytes make a block of 308.
        PutLE32(block, P);
        PutLE32(block + 4, U);
        if (P) memcpy(block + 8, lz, P);
        // The geometry goes only after the block is complete, so the failures above leave the mesh
        // as it was.
        Free();
        Packed = block;
        PackedSize = (int32_t)(P + 8);
        return (int)(P + 8);
    }
    if (!Packed) return -1;
    CDataReader r;
    if (PackedSize > 0)
        r.getLZ(Packed, (unsigned)PackedSize);
    else
        r.getLZ(Packed);
    free(Packed);
    Packed = nullptr;
    PackedSize = 0;
    // read replaces the array pointers without freeing them, so geometry the mesh gained while
    // packed is released here.
    if (Vertices || Faces) Free();
    if (r.error || r.remaining() < 8) return -1;
    const int hasGhost = r.readInt();
    const int hasProxy = r.readInt();
    const int tag = read(&r);
    if (tag != TAG_16 && tag != TAG_32) return -1;
    // The Ghost is read before the ShadowProxy, as they were stored, since both come from the same
    // reader. An unsound record leaves the pointer null.
    if (hasGhost) {
        FreeMesh(Ghost);
        Ghost = ReadSubMesh(&r);
    }
    if (hasProxy) {
        FreeMesh(ShadowProxy);
        ShadowProxy = ReadSubMesh(&r);
    }
    return -1;
}
