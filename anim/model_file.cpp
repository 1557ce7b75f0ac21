// Model files: the chunked "XXX3Dv1.1" form (read and written) and the two
// older single-mesh forms "3Dv1.0" and "B!" (read only).
//
// Every count read from a file is checked against the bytes that are left
// before anything is allocated, every face index against the vertex count,
// every string for its terminator within 2,048 bytes. A chunk that fails a
// check ends the reading: the meshes read before it stay in the model and
// Load returns 0.
#include "anim/model_file.h"

#include "core/datacontainer.h"
#include "mesh/basic3d.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

// Loads a model by reading the whole file into memory and choosing a parser by its signature, and
// saves one as a compressed chunk stream. The two older forms are decoded straight from the bytes
// and end in PutSingleMesh. The chunked form is unpacked into this shared reader, from which
// ReadChunks hands each tag to its reading function through a bounds-checked Stream. Because the
// reader and its cursor are global, two loads must not overlap. Vertex keys need their mesh to be
// loaded already, so Save stores the meshes ahead of the keys.
CDataReader BASIC3DREAD;

// Builds the value from single bytes, so neither alignment nor the host's byte order matters. The
// casts to unsigned keep a top byte of 128 or more from shifting into a sign bit.
unsigned int __c4(const unsigned char *p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

unsigned short __c2(const unsigned char *p) { return (unsigned short)(p[0] | p[1] << 8); }

// Reads one little-endian item: a size of 1 or 2 is taken as it is, and other sizes read 4 bytes.
// A short read returns 0 but still fills buffer, with zeros in place of the missing bytes.
int fread__mac_pc(void *buffer, int size, int count, FILE *f) {
    unsigned char b[4] = {0, 0, 0, 0};
    int n = size == 2 ? 2 : size == 1 ? 1 : 4;
    int got = (int)fread(b, 1, (size_t)n, f);
    if (n == 2) {
        unsigned short v = __c2(b);
        memcpy(buffer, &v, 2);
    } else if (n == 1) {
        memcpy(buffer, b, 1);
    } else {
        unsigned int v = __c4(b);
        memcpy(buffer, &v, 4);
    }
    (void)count;
    return got == n ? 1 : 0;
}

namespace {

// Longest text without its terminator; String searches one byte more.
const int MAX_STRING = 2047;
// Highest frame number that ReadKeys accepts; lower bound is 0.
const int MAX_FRAME = 65535;

// The whole file in memory; null (and size 0) when it cannot be read.
std::vector<unsigned char> ReadFile(const char *path, bool *ok) {
    std::vector<unsigned char> bytes;
    *ok = false;
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return bytes;
    if (fseek(f, 0, SEEK_END) == 0) {
        // ftell gives -1 on failure. The upper bound keeps the size within a signed 32-bit int.
        long n = ftell(f);
        if (n >= 0 && n < 0x7ffffff0L && fseek(f, 0, SEEK_SET) == 0) {
            // Sized before reading, as fread fills the vector in place. An empty file counts as
            // read; the callers' own length checks then turn it down.
            bytes.resize((size_t)n);
            *ok = n == 0 || fread(bytes.data(), 1, (size_t)n, f) == (size_t)n;
        }
    }
    fclose(f);
    return bytes;
}

// Bounded reads of the chunk stream in BASIC3DREAD.
struct Stream {
    CDataReader &r;
    // Stays set once a read fails. Later reads then return zeros and leave the cursor alone, so a
    // caller can read several fields and test once.
    bool bad = false;

    // Tests for n more bytes without consuming them. The 64-bit argument lets callers pass count
    // times record size without wrapping.
    bool Has(unsigned long long n) {
        if (bad || n > r.remaining()) bad = true;
        return !bad;
    }
    int Int() { return Has(4) ? r.readInt() : 0; }
    float Float() { return Has(4) ? r.readFloat() : 0.0f; }
    CVector Vector() {
        CVector v;
        v.x = Float();
        v.y = Float();
        v.z = Float();
        return v;
    }
    // Quaternion stored as x, y, z, s, normalised. A length whose inverse is
    // no number (zero among them) would make the rotation 1/0: identity.
    CQuaternion Rotation() {
        // Separate declarators are evaluated from left to right, which keeps the file order. As
        // arguments of Init the four reads could happen in any order.
        float x = Float(), y = Float(), z = Float(), s = Float();
        CQuaternion q;
        q.Init(s, x, y, z);
        const float l = q.Norme();
        // The inverse overflows for zero and for lengths below roughly 2.9e-39.
        if (!std::isnan(l) && !std::isfinite(1.0f / l)) q.Id();
        else q.Normalise();
        return q;
    }
    // A malloc'd string: its terminator must come within 2,048 bytes.
    char *String() {
        if (bad) return nullptr;
        unsigned int left = r.remaining();
        // The search stops at the end of the data if that comes before 2,048 bytes, so memchr
        // stays inside the stream. With nothing left the limit is 0 and the read fails.
        unsigned int limit = left < MAX_STRING + 1 ? left : MAX_STRING + 1;
        const char *p = r.data + r.cursor;
        const void *nul = memchr(p, 0, limit);
        if (!nul) {
            bad = true;
            return nullptr;
        }
        size_t n = (const char *)nul - p;
        // The terminator is copied and consumed too. The caller owns the result and must release
        // it with free.
        char *s = (char *)malloc(n + 1);
        memcpy(s, p, n + 1);
        r.cursor += (unsigned)(n + 1);
        return s;
    }
    void Skip(unsigned long long n) {
        if (Has(n)) r.cursor += (unsigned)n;
    }
};

// Fills the part that meshes, cameras and lights share, in the order StoreNodeHeader writes it.
// The old name is freed only once a new one has been read. If the stream ends later in the header,
// the remaining fields get zeros or identity and the result is false.
bool ReadNodeHeader(BASIC3D_Mesh *m, Stream &s) {
    char *name = s.String();
    if (!name) return false;
    free(m->Name);
    m->Name = name;
    m->Parent = s.Int();
    m->Translation = s.Vector();
    m->Rotation = s.Rotation();
    m->Scale = s.Vector();
    m->PivotT = s.Vector();
    m->PivotR = s.Rotation();
    m->PivotS = s.Vector();
    return !s.bad;
}

// Releases the key arrays and empties their slots, so that a second call or a new set of keys
// cannot free them twice. The loop is also bounded by the number of slots.
void ClearKeys(CObject3D *o) {
    for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
        delete[] o->VerticesKeys[k];
        o->VerticesKeys[k] = nullptr;
    }
    o->nKeys = 0;
}

// Fields that a file form does not supply start as zero bytes. The caller owns the object and must
// call Free and then delete if it gives up on it.
CObject3D *NewGeometry(int nv, int nf) {
    CObject3D *o = new CObject3D;
    o->Init(nv, nf);
    if (nv) memset((void *)o->Vertices, 0, sizeof(CVertex) * (size_t)nv);
    if (nf) memset((void *)o->Faces, 0, sizeof(CFace) * (size_t)nf);
    return o;
}

// Fills the node first and builds the geometry apart from it. The geometry is attached only after
// all checks, so a damaged one leaves the mesh's previous geometry in place, though the node
// header has already been replaced.
bool ReadMesh(BASIC3D *model, Stream &s) {
    int flags = s.Int();
    int key = s.Int();
    if (s.bad) return false;
    BASIC3D_Mesh *m = model->Meshes.Get(key);
    m->Flags = flags;
    m->Info1 = model->Info[0];
    m->Info2 = model->Info[1];
    if (!ReadNodeHeader(m, s)) return false;
    if (flags & BASIC3D_NOGEOM) return true;
    int nv = s.Int();
    if (s.bad) return false;
    if (nv < 0) return true;  // no geometry follows
    int nf = s.Int();
    if (s.bad || nf < 0) return false;
    // A vertex takes five floats and a face five ints, 20 bytes each: 100 vertices and 50 faces
    // need 3,000 bytes. The 64-bit product cannot wrap, and the test comes before the allocation.
    if (!s.Has(20ull * (unsigned)nv + 20ull * (unsigned)nf)) return false;
    CObject3D *o = NewGeometry(nv, nf);
    o->Coo = m->Translation;
    o->Orientation = m->Rotation;
    for (int i = 0; i < nv; i++) {
        CVertex &v = o->Vertices[i];
        v.Stok = s.Vector();
        v.Map.x = s.Float();
        v.Map.y = s.Float();
        v.Diffuse.Init(1, 1, 1, 1);
    }
    bool ok = true;
    for (int i = 0; i < nf; i++) {
        CFace &f = o->Faces[i];
        int a = s.Int(), b = s.Int(), c = s.Int();
        f.Init(a, b, c);
        f.Tag = s.Int();
        f.nT = (int16_t)s.Int();
        f.Ref = 0;
        // Reading goes on after a bad index, since the bytes are known to be there; the object is
        // released in one place further down.
        if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) ok = false;
    }
    if (ok && (flags & BASIC3D_SKINNED)) {
        // A negative marker means that no influence table follows.
        int marker = s.Int();
        if (!s.bad && marker >= 0) {
            o->Influences = new CInfluence[nv > 0 ? nv : 1];
            for (int i = 0; i < nv && ok; i++) {
                CInfluence &in = o->Influences[i];
                int k = s.Int();
                // An influence takes 24 bytes: 12 for its position and 12 for bone, second and
                // weight. k is also held to the size of the fixed arrays filled below.
                if (s.bad || k < 0 || k > MAX_INFLUENCES || !s.Has(24ull * (unsigned)k)) {
                    ok = false;
                    break;
                }
                in.Count = (int16_t)k;
                // The positions of all k influences come first, then the k groups of bone, second
                // and weight, hence two loops.
                for (int j = 0; j < k; j++) in.Position[j] = s.Vector();
                for (int j = 0; j < k; j++) {
                    int bone = s.Int(), second = s.Int();
                    in.Weight[j] = s.Float();
                    if (bone < -32768 || bone > 32767) ok = false;
                    in.Bone[j] = (int16_t)bone;
                    in.Second[j] = (int16_t)second;
                }
            }
            if (ok) {
                // A list of t records of 8 bytes closes the table. It is not kept, but must be
                // stepped over so that the cursor lands on the next tag.
                int t = s.Int();
                if (s.bad || t < 0) ok = false;
                else s.Skip(8ull * (unsigned)t);
            }
        }
    }
    if (!ok || s.bad) {
        o->Free();
        delete o;
        return false;
    }
    o->SetFaces();
    if (model->Smoothing) o->CalculateNormalsSmoothingGroups2();
    else o->CalculateNormalsSmoothingGroups();
    // Cleared only now, so the Tag values from the file are still in place while the normals are
    // computed.
    for (int i = 0; i < nf; i++) {
        o->Faces[i].Tag = 0;
        o->Faces[i].Ref = 0;
    }
    o->nKeys = 0;
    // The old geometry goes only when its replacement is complete. From here the mesh owns o.
    m->FreeGeometry();
    m->Geometry = o;
    return true;
}

// ANI2, ANI3 and ANIM chunks.
bool ReadKeys(BASIC3D *model, Stream &s, char form) {
    // The form is '2', '3' or 'M', from the last letter of the tag. Flag 0x40 selects vertex keys,
    // one array of positions per key; without it only ANIM has more to read, a list of frame keys.
    int key = s.Int();
    int n = s.Int();
    int third = s.Int();
    int flags = s.Int();
    (void)third;
    if (s.bad || n < 0) return false;
    if (flags & 0x40) {
        BASIC3D_Mesh *m = model->FindMesh(key);
        CObject3D *o = m ? m->Geometry : nullptr;
        if (!o || n > MAX_MORPH_KEYS) return false;  // keys before their mesh, or too many
        int L = s.Int();
        int v = s.Int();
        // Fewer records than vertices would leave the morph reading past
        // each key's array; more are read, and the first ones are used.
        // L is the name block's length for ANI2 and ANI3; ANIM only keeps it.
        if (s.bad || (form != 'M' && L < 0) || v < o->nVertices) return false;
        char *names = nullptr;
        if (form != 'M') {
            if (!s.Has((unsigned)L)) return false;
            // One byte more than the block, for a terminator that the file need not supply.
            names = (char *)malloc((size_t)L + 1);
            memcpy(names, s.r.data + s.r.cursor, (size_t)L);
            names[L] = 0;
            s.r.cursor += (unsigned)L;
        }
        CVector lo, hi;
        lo.Init(0, 0, 0);
        hi.Init(0, 0, 0);
        if (form == '2') {
            lo = s.Vector();
            hi = s.Vector();
        }
        // ANI2 packs a position into one 4-byte word; the other two forms store three floats.
        unsigned long long each = form == '2' ? 4 : 12;
        if (!s.Has(each * (unsigned)n * (unsigned)v)) {
            free(names);
            return false;
        }
        // Old keys are dropped only after the size check, so a truncated chunk leaves them intact.
        ClearKeys(o);
        for (int k = 0; k < n; k++) {
            CShortVertex *arr = new CShortVertex[v > 0 ? v : 1]();
            for (int i = 0; i < v; i++) {
                if (form == '2') {
                    // x sits in bits 20 to 29, y in 10 to 19 and z in 0 to 9. Each is a fraction
                    // of the box: with lo 0 and hi 10, 1023 gives 10 and 512 gives about 5.005.
                    unsigned int p = (unsigned)s.Int();
                    float fx = (float)((p >> 20) & 1023), fy = (float)((p >> 10) & 1023), fz = (float)(p & 1023);
                    arr[i].InitStok(lo.x + fx * (hi.x - lo.x) / 1023.0f, lo.y + fy * (hi.y - lo.y) / 1023.0f,
                                    lo.z + fz * (hi.z - lo.z) / 1023.0f);
                } else {
                    arr[i].Stok = s.Vector();
                }
                // The chunk has no normals, so each key borrows those of the mesh. Surplus records
                // keep the zeros from the allocation.
                if (i < o->nVertices) arr[i].Norm = o->Vertices[i].Norm;
            }
            o->VerticesKeys[k] = arr;
        }
        o->nKeys = n;
        if (names) {
            free(o->Text);
            o->Text = names;
            o->TextSize = L;
        }
        m->KeyNameLength = L;
        m->VertexKeyCount = n;
        return !s.bad;
    }
    if (form != 'M') return true;  // ANI2 and ANI3 without vertex keys carry nothing more
    // Frame keys.
    int kind = (flags & 0x1) ? 1 : (flags & 0x2) ? 2 : 0;
    // Record sizes include the 4-byte frame: 20 with a rotation, 16 with a position, 32 with both.
    // Flag 0x1 wins if both bits are set.
    unsigned long long each = kind == 1 ? 20 : kind == 2 ? 16 : 32;
    if (!s.Has(each * (unsigned)n)) return false;
    // Unlike vertex keys, frame keys may come before their mesh; the node is then added here.
    BASIC3D_Mesh *m = model->FindMesh(key);
    if (!m) m = model->Meshes.Add(key);
    // Finds existing keys by frame without walking the list for each record. A repeated frame
    // updates its key instead of adding another.
    std::unordered_map<int, BASIC3D_Key *> byFrame;
    for (BASIC3D_Key *k = m->Keys.Head; k; k = k->next) byFrame.emplace(k->Frame, k);
    for (int i = 0; i < n; i++) {
        int frame = s.Int();
        // Keys taken from earlier records stay in the mesh when a later frame is out of range.
        if (frame < 0 || frame > MAX_FRAME) return false;
        BASIC3D_Key *k;
        auto it = byFrame.find(frame);
        if (it != byFrame.end()) k = it->second;
        else {
            k = m->AddKey(frame);
            byFrame.emplace(frame, k);
        }
        if (kind != 1) {
            CVector p = s.Vector();
            if (!k->Position) k->Position = new CVector;
            *k->Position = p;
            // The half a record lacks is created only if the key has none: identity here, zero
            // position below. Each key read thus ends with both pointers set, and a value from an
            // earlier chunk survives.
            if (!k->Rotation && kind == 2) {
                k->Rotation = new CQuaternion;
                k->Rotation->Id();
            }
        }
        if (kind != 2) {
            CQuaternion q = s.Rotation();
            if (!k->Rotation) k->Rotation = new CQuaternion;
            *k->Rotation = q;
            if (!k->Position) {
                k->Position = new CVector;
                k->Position->Init(0, 0, 0);
            }
        }
    }
    return !s.bad;
}

bool ReadMaterial(BASIC3D *model, Stream &s) {
    // Four ints take 16 bytes and the colour floats the other 36. Testing them together means no
    // half-filled material reaches the list.
    if (!s.Has(52)) return false;
    BASIC3D_Material *mat = new BASIC3D_Material;
    mat->Id = s.Int();
    mat->Texture = s.Int();
    mat->Texture2 = s.Int();
    mat->Spare = s.Int();
    for (float &f : mat->Ambient) f = s.Float();
    for (float &f : mat->Diffuse) f = s.Float();
    for (float &f : mat->Specular) f = s.Float();
    model->Materials.Append(mat);
    return true;
}

bool ReadTexture(BASIC3D *model, Stream &s, bool second) {
    int id = s.Int();
    char *name = s.String();
    // Also covers a failed id read, since String returns null once the stream is bad.
    if (!name) return false;
    BASIC3D_Texture *t = new BASIC3D_Texture;
    t->Id = id;
    t->Name = name;
    if (second) {
        t->Param1 = s.Int();
        t->Param2 = s.Int();
        for (float &f : t->Rect) f = s.Float();
        for (float &f : t->Matrix.m) f = s.Float();
        if (s.bad) {
            delete t;
            return false;
        }
    }
    model->Textures.Append(t);
    return true;
}

// A camera or a light: a mesh without geometry.
bool ReadNode(BASIC3D *model, Stream &s, bool light) {
    // A camera has an extra int and float after its flags and 12 bytes at the end; a light has 20
    // at the end, preceded by an int when 0x40 is set. None are kept, but all must be consumed to
    // reach the next tag.
    int flags = s.Int();
    if (!light) {
        s.Int();
        s.Float();
    }
    int key = s.Int();
    if (s.bad) return false;
    BASIC3D_Mesh *m = model->Meshes.Get(key);
    m->Flags = flags;
    if (!ReadNodeHeader(m, s)) return false;
    if (light) {
        if (flags & 0x40) s.Int();
        s.Skip(20);
    } else {
        s.Skip(12);
    }
    return !s.bad;
}

// Compares exactly 4 bytes, as tags in the stream have no terminator; p must have that many.
bool Tag(const char *p, const char *tag) { return memcmp(p, tag, 4) == 0; }

// Walks the chunk stream; false at the first damaged chunk.
bool ReadChunks(BASIC3D *model, CDataReader &r) {
    Stream s{r};
    // Fewer than 4 bytes left cannot hold a tag and end the stream normally, as ENDF does.
    while (r.remaining() >= 4) {
        const char *t = r.data + r.cursor;
        r.cursor += 4;
        bool ok = true;
        if (Tag(t, "HDR_")) s.Skip(24);
        else if (Tag(t, "INFO")) {
            // Read into locals so that a truncated chunk leaves Info unchanged. ReadMesh copies
            // the first two values, so they apply to meshes that follow this chunk.
            int a = s.Int(), b = s.Int(), c = s.Int();
            if (!s.bad) {
                model->Info[0] = a;
                model->Info[1] = b;
                model->Info[2] = c;
            }
        } else if (Tag(t, "MAT_")) ok = ReadMaterial(model, s);
        else if (Tag(t, "TEX_")) ok = ReadTexture(model, s, false);
        else if (Tag(t, "TE2_")) ok = ReadTexture(model, s, true);
        else if (Tag(t, "MESH")) ok = ReadMesh(model, s);
        else if (Tag(t, "ANI2")) ok = ReadKeys(model, s, '2');
        else if (Tag(t, "ANI3")) ok = ReadKeys(model, s, '3');
        else if (Tag(t, "ANIM")) ok = ReadKeys(model, s, 'M');
        else if (Tag(t, "CAM_")) ok = ReadNode(model, s, false);
        else if (Tag(t, "LIGH")) ok = ReadNode(model, s, true);
        else if (Tag(t, "ENDF")) break;
        // Any other tag reads nothing more: the next 4 bytes are a tag.
        if (!ok || s.bad) return false;
    }
    return true;
}

// The single mesh of the older forms goes to key 0.
void PutSingleMesh(BASIC3D *model, CObject3D *o) {
    // Takes over o and releases what key 0 held. These forms have no node data, so the transforms
    // are set to neutral values: no offset, identity rotation, scale 1.
    BASIC3D_Mesh *m = model->Meshes.Get(0);
    m->FreeGeometry();
    m->Geometry = o;
    m->SetName(o->Name);
    m->Flags = 1;
    m->Info1 = m->Info2 = 0;
    m->Translation.Init(0, 0, 0);
    m->PivotT.Init(0, 0, 0);
    m->Rotation.Id();
    m->PivotR.Id();
    m->Scale.Init(1, 1, 1);
    m->PivotS.Init(1, 1, 1);
}

int Load3Dv10(BASIC3D *model, const std::vector<unsigned char> &b) {
    if (b.size() < 18) return 0;
    int nv = (int)__c4(&b[10]), nf = (int)__c4(&b[14]);
    size_t left = b.size() - 18;
    // The counts sit at bytes 10 and 14 and the records start at 18, 20 bytes a vertex and 12 a
    // face. Two vertices and one face need 52 bytes after the head.
    if (nv < 0 || nf < 0 || 20ull * (unsigned)nv + 12ull * (unsigned)nf > left) return 0;
    CObject3D *o = NewGeometry(nv, nf);
    const unsigned char *p = &b[18];
    for (int i = 0; i < nv; i++, p += 20) {
        float f[5];
        for (int k = 0; k < 5; k++) {
            unsigned int u = __c4(p + 4 * k);
            memcpy(&f[k], &u, 4);
        }
        CVertex &v = o->Vertices[i];
        v.Stok.Init(f[0], f[1], f[2]);
        v.Map.Init(f[3], f[4]);
        v.Diffuse.Init(1, 1, 1, 1);
    }
    for (int i = 0; i < nf; i++, p += 12) {
        int a = (int)__c4(p), c1 = (int)__c4(p + 4), c2 = (int)__c4(p + 8);
        if (a < 0 || c1 < 0 || c2 < 0 || a >= nv || c1 >= nv || c2 >= nv) {
            o->Free();
            delete o;
            return 0;
        }
        o->Faces[i].Init(a, c1, c2);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    naming(o->Name, "OBJECT");
    PutSingleMesh(model, o);
    return 1;
}

void DecodeB(const unsigned char *p, CVector *pos, CVector2 *map) {
    int16_t x = (int16_t)__c2(p), y = (int16_t)__c2(p + 2), z = (int16_t)__c2(p + 4);
    pos->Init(x / 256.0f, -y / 256.0f, z / 256.0f);
    if (map) {
        unsigned short m = __c2(p + 12);
        map->Init((m & 255) / 255.0f, (m >> 8) / 255.0f);
    }
}

int LoadB(BASIC3D *model, const std::vector<unsigned char> &b) {
    if (b.size() < 8) return 0;
    int nv = __c2(&b[4]), nf = __c2(&b[6]);
    size_t after = 8 + 16ull * nv + 16ull * nf;
    if (after > b.size()) return 0;
    // The number of keys is not stored but follows from the file size. With 10 vertices, 5 faces
    // and 568 bytes, after is 248 and the remaining 320 make two keys of 160. A rest too short for
    // a key is ignored, and nv = 0 avoids a division by zero.
    int keys = nv ? (int)((b.size() - after) / (16ull * nv)) : 0;
    if (keys > MAX_MORPH_KEYS) keys = MAX_MORPH_KEYS;
    CObject3D *o = NewGeometry(nv, nf);
    const unsigned char *p = &b[8];
    for (int i = 0; i < nv; i++, p += 16) {
        CVertex &v = o->Vertices[i];
        DecodeB(p, &v.Stok, &v.Map);
        v.Diffuse.Init(1, 1, 1, 1);
    }
    for (int i = 0; i < nf; i++, p += 16) {
        int a = __c2(p + 2), c1 = __c2(p + 4), c2 = __c2(p + 6);
        // The indices are unsigned 16-bit values, so only the upper bound needs a test.
        if (a >= nv || c1 >= nv || c2 >= nv) {
            o->Free();
            delete o;
            return 0;
        }
        o->Faces[i].Init(a, c1, c2);
    }
    for (int k = 0; k < keys; k++) {
        CShortVertex *arr = new CShortVertex[nv];
        for (int i = 0; i < nv; i++, p += 16) {
            DecodeB(p, &arr[i].Stok, nullptr);
            arr[i].Norm.Init(0, 0, 0);
        }
        o->VerticesKeys[k] = arr;
    }
    o->nKeys = keys;
    o->SetFaces();
    o->CalculateNormals(-1);
    naming(o->Name, keys ? "MORPH" : "OBJECT");
    PutSingleMesh(model, o);
    return 1;
}

}  // namespace

// Continues at the current cursor of BASIC3DREAD, which must already hold a stream standing at a
// node header.
bool BASIC3D_Mesh::Affect() {
    Stream s{BASIC3DREAD};
    return ReadNodeHeader(this, s);
}

int BASIC3D::Load(const char *path) {
    bool ok;
    std::vector<unsigned char> b = ReadFile(path, &ok);
    if (!ok) return 0;
    // Length is tested before each comparison so that short files are not read past their end.
    // Whatever matches neither signature goes to LoadBASIC3D, which reads the file again and makes
    // its own check.
    if (b.size() >= 6 && memcmp(b.data(), "3Dv1.0", 6) == 0) return Load3Dv10(this, b);
    if (b.size() >= 3 && b[0] == 'B' && b[1] == '!' && b[2] == 0) return LoadB(this, b);
    return LoadBASIC3D(path);
}

int BASIC3D::LoadBASIC3D(const char *path) {
    bool ok;
    std::vector<unsigned char> b = ReadFile(path, &ok);
    if (!ok || b.size() < 37 || memcmp(&b[3], "3Dv1.1", 6) != 0) return 0;
    // Two compressed blocks after the 37 header bytes, joined into one stream.
    CDataReader first, second;
    size_t at = 37;
    // getLZ reports the bytes it used, which is where the second block begins. A file that ends
    // there simply has no second block.
    unsigned int used = first.getLZ((const char *)&b[at], (unsigned)(b.size() - at));
    if (first.error) return 0;
    at += used;
    if (at < b.size()) {
        second.getLZ((const char *)&b[at], (unsigned)(b.size() - at));
        if (second.error) return 0;
    }
    size_t n1 = (size_t)first.getSize(), n2 = (size_t)second.getSize();
    // The extra byte keeps data() pointing at real storage when both blocks are empty. Joining
    // also lets a chunk run across the boundary between the blocks.
    std::vector<char> joined(n1 + n2 + 1);
    if (n1) memcpy(joined.data(), first.getData(), n1);
    if (n2) memcpy(joined.data() + n1, second.getData(), n2);
    BASIC3DREAD.get(joined.data(), (int)(n1 + n2));
    BASIC3DREAD.cursor = 0;
    bool read = ReadChunks(this, BASIC3DREAD);
    // Done whether or not the reading succeeded, while joined still exists.
    BASIC3DREAD.clean();
    return read ? 1 : 0;
}

// --- Writer -----------------------------------------------------------------

namespace {

// The scalar goes last, matching the order in which Stream::Rotation reads.
void StoreQuaternion(CDataContainer &d, const CQuaternion &q) {
    d.storeFloat(q.x);
    d.storeFloat(q.y);
    d.storeFloat(q.z);
    d.storeFloat(q.s);
}

// Field order must stay the same as in ReadNodeHeader. A missing name becomes an empty string,
// because the reader needs its terminator.
void StoreNodeHeader(CDataContainer &d, const BASIC3D_Mesh &m) {
    d.storeString(m.Name ? m.Name : "");
    d.storeInt(m.Parent);
    d.storeVector(m.Translation);
    StoreQuaternion(d, m.Rotation);
    d.storeVector(m.Scale);
    d.storeVector(m.PivotT);
    StoreQuaternion(d, m.PivotR);
    d.storeVector(m.PivotS);
}

void StoreMesh(CDataContainer &d, int key, const BASIC3D_Mesh &m) {
    const CObject3D *o = m.Geometry;
    // No influence table is written; a mesh without geometry keeps only
    // its node header.
    int flags = m.Flags & ~BASIC3D_SKINNED;
    // ReadMesh uses this bit to decide whether counts and vertices follow, so it is set from the
    // actual geometry and not from the stored flags.
    if (o) flags &= ~BASIC3D_NOGEOM;
    else flags |= BASIC3D_NOGEOM;
    d.storeData("MESH", 4);
    d.storeInt(flags);
    d.storeInt(key);
    StoreNodeHeader(d, m);
    if (!o) return;
    d.storeInt(o->nVertices);
    d.storeInt(o->nFaces);
    for (int i = 0; i < o->nVertices; i++) {
        d.storeVector(o->Vertices[i].Stok);
        d.storeMap(o->Vertices[i].Map);
    }
    for (int i = 0; i < o->nFaces; i++) {
        const CFace &f = o->Faces[i];
        d.storeInt(f.i0);
        d.storeInt(f.i1);
        d.storeInt(f.i2);
        // Fills the place where ReadMesh expects Tag, keeping the face at five ints.
        d.storeInt(0);
        d.storeInt(f.nT);
    }
}

// One packed axis: 10 bits of the fraction of the extent; a flat axis packs 0.
unsigned int PackAxis(float x, float lo, float extent) {
    // Written as a negated test so that a NaN extent also packs 0.
    if (!(extent > 0.0f)) return 0;
    float f = (x - lo) / extent * 1023.0f;
    if (!(f > 0.0f)) return 0;
    if (f > 1023.0f) return 1023;
    // The fraction is cut off, not rounded: 2.5 in a box from 0 to 10 gives 255.75, stored as 255,
    // and reads back as about 2.493.
    return (unsigned)f;
}

// Packs all keys into one box shared by the whole set, so precision depends on the largest extent
// across keys. The key arrays must hold nVertices entries each.
void StoreVertexKeys(CDataContainer &d, int key, CObject3D *o) {
    const int n = o->nKeys, v = o->nVertices;
    const int L = anim_stringlen(o);
    d.storeData("ANI2", 4);
    d.storeInt(key);
    d.storeInt(n);
    d.storeInt(0);
    d.storeInt(0x40);
    d.storeInt(L);
    d.storeInt(v);
    if (L > 0) d.storeData(o->Text, L);
    CVector lo, hi;
    lo.Init(100000, 100000, 100000);
    hi.Init(-100000, -100000, -100000);
    for (int k = 0; k < n; k++)
        for (int i = 0; i < v; i++) {
            const CVector &p = o->VerticesKeys[k][i].Stok;
            lo.x = p.x < lo.x ? p.x : lo.x;
            lo.y = p.y < lo.y ? p.y : lo.y;
            lo.z = p.z < lo.z ? p.z : lo.z;
            hi.x = p.x > hi.x ? p.x : hi.x;
            hi.y = p.y > hi.y ? p.y : hi.y;
            hi.z = p.z > hi.z ? p.z : hi.z;
        }
    // Widens the box by half a percent on each side: 0 to 10 becomes -0.05 to 10.05, so the
    // extremes fall inside the packed range. A flat axis keeps extent 0 and reads back as lo.
    CVector e = hi - lo;
    lo = lo - e * 0.005f;
    hi = hi + e * 0.005f;
    e = hi - lo;
    d.storeVector(lo);
    d.storeVector(hi);
    for (int k = 0; k < n; k++)
        for (int i = 0; i < v; i++) {
            const CVector &p = o->VerticesKeys[k][i].Stok;
            unsigned int w = PackAxis(p.x, lo.x, e.x) << 20 | PackAxis(p.y, lo.y, e.y) << 10 | PackAxis(p.z, lo.z, e.z);
            d.storeUInt(w);
        }
}

void PutLE32(FILE *f, unsigned int v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    fwrite(b, 1, 4, f);
}

}  // namespace

// Flag 0x4 leaves out meshes, textures and materials, 0x2 leaves out vertex keys, and 0x1 selects
// the fast compression. The stream is gathered in memory before the file is opened. Returns 1 on
// success and 0 if the file cannot be opened, packed or closed.
int BASIC3D::Save(const char *path, int flags) {
    CDataContainer d;
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next)
        if (!(flags & 0x4)) StoreMesh(d, n->key, n->data);
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) {
        CObject3D *o = n->data.Geometry;
        if (!(flags & 0x2) && o && o->nKeys > 0 && o->nKeys <= MAX_MORPH_KEYS) StoreVertexKeys(d, n->key, o);
    }
    if (!(flags & 0x4)) {
        for (BASIC3D_Texture *t = Textures.Head; t; t = t->next) {
            d.storeData("TEX_", 4);
            d.storeInt(t->Id);
            d.storeString(t->Name ? t->Name : "");
        }
        for (BASIC3D_Material *m = Materials.Head; m; m = m->next) {
            d.storeData("MAT_", 4);
            d.storeInt(m->Id);
            d.storeInt(m->Texture);
            d.storeInt(m->Texture2);
            d.storeInt(m->Spare);
            for (float f : m->Ambient) d.storeFloat(f);
            for (float f : m->Diffuse) d.storeFloat(f);
            for (float f : m->Specular) d.storeFloat(f);
        }
    }
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) return 0;
    // These 13 bytes and the six 4-byte values after them form the 37-byte head that LoadBASIC3D
    // skips.
    fwrite("XXX3Dv1.1HDR_", 1, 13, f);
    PutLE32(f, (unsigned)Meshes.Length);
    PutLE32(f, 0);
    PutLE32(f, 0);
    PutLE32(f, 0);
    PutLE32(f, (unsigned)Materials.Count);
    PutLE32(f, (unsigned)Textures.Count);
    unsigned int length = d.getLength();
    // An empty stream is written as a zero pair without calling the compressor.
    if (length == 0) {
        PutLE32(f, 0);
        PutLE32(f, 0);
    } else {
        if (flags & 0x1) d.compressFast();
        else d.compress();
        unsigned int packed = d.getLZLength();
        const char *data = d.getLZData();
        if (packed == 0xFFFFFFFFu || !data) {
            fclose(f);
            return 0;
        }
        // Packed size comes first, then the unpacked length, then the data.
        PutLE32(f, packed);
        PutLE32(f, length);
        fwrite(data, 1, packed, f);
    }
    // An empty second block, since the whole stream is in the first.
    PutLE32(f, 0);
    PutLE32(f, 0);
    return fclose(f) == 0 ? 1 : 0;
}
