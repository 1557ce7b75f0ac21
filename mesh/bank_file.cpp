/*
 * Turns a mesh into a flat run of bytes and back, with thin file wrappers around both directions.
 * The writer appends header, text, vertices, key positions and faces in one pass, and the reader
 * takes them in that same order through a single moving pointer, so a change to either side must
 * be mirrored in the other. The reader works in two stages: it first measures and checks the bytes
 * without allocating, then builds the mesh with no further way to refuse. What the bytes do not
 * hold is reset or computed at the end.
 */
#include "mesh/bank_file.h"

#include "mesh/object3d.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shifting an unsigned copy gives the same byte order on every host, negative values included: -2
// goes out as FE FF FF FF.
void PutInt(std::vector<uint8_t> &out, int32_t v) {
    const uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(u >> (8 * i)));
}

void PutFloat(std::vector<uint8_t> &out, float f) {
    int32_t v;
    memcpy(&v, &f, 4);
    PutInt(out, v);
}

// Little-endian reads over a checked span; the caller has measured the
// whole file first, so a read never passes the end.
struct BankReader {
    const uint8_t *p;
    int32_t Int() {
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or
        // more would be shifted into the sign bit.
        const uint32_t u = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        p += 4;
        return (int32_t)u;
    }
    float Float() {
        const int32_t v = Int();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
};

}  // namespace

// A null mesh gives an empty vector, which ReadBankBytes refuses as shorter than a header.
std::vector<uint8_t> WriteBankBytes(CObject3D *o) {
    std::vector<uint8_t> out;
    if (!o) return out;
    const int V = o->nVertices, F = o->nFaces;
    // The count is held to the range the reader accepts, and the clamped K drives both the header
    // and the key loop, so the two agree.
    const int K = o->nKeys < 0 ? 0 : o->nKeys > MAX_MORPH_KEYS ? MAX_MORPH_KEYS : o->nKeys;
    int T = anim_stringlen(o);
    if (T < 0) T = 0;
    PutInt(out, V);
    PutInt(out, F);
    PutInt(out, K);
    PutInt(out, o->Env);
    PutInt(out, o->Attribut);
    PutInt(out, o->EnvMapping ? 1 : 0);
    PutInt(out, o->Reflect);
    PutInt(out, T);
    for (int i = 0; i < T; i++) out.push_back((uint8_t)o->Text[i]);
    for (int i = 0; i < V; i++) {
        const CVertex &v = o->Vertices[i];
        PutFloat(out, v.Stok.x);
        PutFloat(out, v.Stok.y);
        PutFloat(out, v.Stok.z);
        PutFloat(out, v.Map.x);
        PutFloat(out, v.Map.y);
    }
    for (int k = 0; k < K; k++)
        for (int i = 0; i < V; i++) {
            const CShortVertex *key = o->VerticesKeys[k];
            // A missing key is written as the base positions, which keeps the block at exactly K x
            // V entries.
            const CVector p = key ? key[i].Stok : o->Vertices[i].Stok;
            PutFloat(out, p.x);
            PutFloat(out, p.y);
            PutFloat(out, p.z);
        }
    for (int f = 0; f < F; f++) {
        const CFace &face = o->Faces[f];
        PutInt(out, face.i0);
        PutInt(out, face.i1);
        PutInt(out, face.i2);
        PutInt(out, face.nT);
        PutInt(out, face.nT2);
        PutInt(out, face.Ref);
        PutInt(out, face.Tag);
        PutInt(out, face.Tag2);
    }
    return out;
}

CObject3D *ReadBankBytes(const uint8_t *data, size_t size) {
    if (!data || size < BANK_FILE_HEADER) return nullptr;
    BankReader r{data};
    // Declarators are initialised from left to right, so these reads follow the header's order.
    const int32_t V = r.Int(), F = r.Int(), K = r.Int();
    const int32_t kind = r.Int(), flags = r.Int(), env = r.Int(), stored = r.Int(), T = r.Int();
    // Negative counts must go before the unsigned arithmetic: V = -1 would wrap to -20 bytes and
    // make the needed size too small.
    if (V < 0 || F < 0 || K < 0 || T < 0 || K > MAX_MORPH_KEYS || T > BANK_FILE_MAX_TEXT) return nullptr;
    // Every count against the bytes there are, in 64 bits: V x 20 + K x V x
    // 12 + F x 32 + T cannot overflow with V, F below 2^31 and K <= 256.
    const uint64_t need = (uint64_t)BANK_FILE_HEADER + (uint64_t)T + (uint64_t)V * 20u + (uint64_t)K * (uint64_t)V * 12u +
                          (uint64_t)F * 32u;
    // Three vertices and one face without keys or text need 32 + 60 + 32 = 124 bytes. 123 are
    // refused, while extra bytes at the end are accepted and left unread.
    if (need > (uint64_t)size) return nullptr;
    // Face indices before anything is built.
    const uint8_t *faces = data + (need - (uint64_t)F * 32u);
    // The face block is located from the computed size, not from the end of the data, so trailing
    // bytes do not shift it. With V = 0 any face is refused.
    for (int32_t f = 0; f < F; f++) {
        BankReader fr{faces + (size_t)f * 32u};
        for (int c = 0; c < 3; c++) {
            const int32_t i = fr.Int();
            if (i < 0 || i >= V) return nullptr;
        }
    }

    CObject3D *o = new CObject3D;
    o->Init(V, F);
    o->Name[0] = 0;
    o->Env = kind;
    o->Attribut = flags;
    o->EnvMapping = env == 1 ? 1 : 0;
    o->Reflect = stored;
    if (T > 0) {
        o->Text = (char *)malloc((size_t)T + 1);
        memcpy(o->Text, r.p, (size_t)T);
        o->Text[T] = 0;
        o->TextSize = T + 1;
    }
    // The text was copied without moving the reader, so it is stepped over here.
    r.p += T;
    for (int32_t i = 0; i < V; i++) {
        CVertex &v = o->Vertices[i];
        v = CVertex();
        v.Stok.x = r.Float();
        v.Stok.y = r.Float();
        v.Stok.z = r.Float();
        v.Map.x = r.Float();
        v.Map.y = r.Float();
        v.Norm.Init(0.0f, 0.0f, 0.0f);
    }
    o->nKeys = K;
    for (int32_t k = 0; k < K; k++) {
        CShortVertex *key = new CShortVertex[(size_t)V];
        for (int32_t i = 0; i < V; i++) {
            key[i].Stok.x = r.Float();
            key[i].Stok.y = r.Float();
            key[i].Stok.z = r.Float();
            key[i].Norm.Init(0.0f, 0.0f, 0.0f);
        }
        o->VerticesKeys[k] = key;
    }
    for (int32_t f = 0; f < F; f++) {
        CFace &face = o->Faces[f];
        face = CFace();
        face.i0 = r.Int();
        face.i1 = r.Int();
        face.i2 = r.Int();
        // Narrow fields keep only the low bits of their word: 65535 comes back as -1 here.
        face.nT = (int16_t)r.Int();
        face.nT2 = (int16_t)r.Int();
        face.Ref = (uint8_t)r.Int();
        face.Tag = r.Int();
        face.Tag2 = (int16_t)r.Int();
        face.f01 = face.f12 = face.f20 = -2;
    }
    o->Coo.Init(0.0f, 0.0f, 0.0f);
    o->Rot.Init(0.0f, 0.0f, 0.0f);
    // Runs once positions, keys and indices are all in place; the zero normals set above are only
    // placeholders until then.
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

bool SaveBankFile(CObject3D *o, const char *path) {
    if (!o || !path) return false;
    const std::vector<uint8_t> bytes = WriteBankBytes(o);
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failing close counts as failure because
    // buffered bytes may be written only then.
    return fclose(f) == 0 && ok;
}

CObject3D *LoadBankFile(const char *path) {
    if (!path) return nullptr;
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(f);
    return ReadBankBytes(bytes.data(), bytes.size());
}
