// Wavefront OBJ import with the diffuse textures of its MTL library.
//
// Objects are delimited by vertex blocks: an object begins at a "v" and
// ends where a "v" follows after at least one "f" of it. A first pass counts
// each object's vertices, texture coordinates and faces; the second reads
// each object, from the next "v", until its counts are all read, so what
// lies between its last counted item and the next "v" is passed over. Each
// object becomes one mesh of the model. File indices are 1-based over the
// whole file and made local to their object. A face with a corner that
// cannot be read or lies outside its object is refused with a notice naming
// its line, and the rest of the file is read. A face takes at most four
// corners. A position used with several texture coordinates becomes one
// vertex per distinct coordinate. A word beginning with '#' comments out the
// rest of its line only while a pass looks for the start of an object (the
// count before the first one, the reading before each one); the library
// search, the objects and the MTL library read such words like any other.
#include "mesh/model_import.h"

#include "core/image.h"
#include "mesh/basic3d.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

void (*ModelImportLog)(const char *text) = nullptr;

std::vector<MTLRecord> mtls;
int n_mtls = 0;

int nbslash(const char *word) {
    int n = 0;
    for (; word && *word; word++) n += *word == '/';
    return n;
}

int getMTL(const char *name) {
    for (int i = 0; i < n_mtls && i < (int)mtls.size(); i++)
        if (strcmp(mtls[i].name, name) == 0) return i;
    return -1;
}

namespace {

bool ReadWhole(const char *path, std::string *out) {
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out->append(buf, n);
    fclose(f);
    return true;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; }

// Word reader over a text in memory.
struct Words {
    const char *p, *end;
    const char *w = nullptr;  // current word
    size_t n = 0;

    Words(const std::string &s) : p(s.data()), end(s.data() + s.size()) {}
    // With comments, a word beginning with '#' and the rest of its line are
    // passed over.
    bool Next(bool comments = false) {
        for (;;) {
            while (p < end && Blank(*p)) p++;
            if (p >= end) return false;
            if (comments && *p == '#') {
                while (p < end && *p != '\n' && *p != '\r') p++;
                continue;
            }
            w = p;
            while (p < end && !Blank(*p)) p++;
            n = (size_t)(p - w);
            return true;
        }
    }
    bool Is(const char *k) const { return n == strlen(k) && memcmp(w, k, n) == 0; }
    bool Begins(const char *k) const {
        size_t l = strlen(k);
        return n >= l && memcmp(w, k, l) == 0;
    }
    std::string Str() const { return std::string(w, n); }
    // The rest of the current line.
    std::string Rest() {
        const char *s = p;
        while (p < end && *p != '\n' && *p != '\r') p++;
        return std::string(s, p);
    }
    float Float() {
        if (!Next()) return 0.0f;
        char buf[64];
        size_t l = n < sizeof(buf) - 1 ? n : sizeof(buf) - 1;
        memcpy(buf, w, l);
        buf[l] = 0;
        return strtof(buf, nullptr);
    }
};

// Reads the next word when it is a corner of a face (it begins with '-' or
// a digit); any other word is left to be read again as the next keyword.
bool NextCorner(Words &W) {
    if (!W.Next()) return false;
    if (W.w[0] == '-' || (W.w[0] >= '0' && W.w[0] <= '9')) return true;
    W.p = W.w;
    return false;
}

// Faces a face line counts: two for a fourth corner.
long FacesOfCorners(size_t corners) { return corners == 4 ? 2 : 1; }

// What the first pass counts of one object.
struct ObjCounts {
    long v = 0, t = 0, f = 0;
};

// The first pass: each object's counts, in file order. A face reads the same
// corner words as the reading pass, so both passes agree on its extent.
std::vector<ObjCounts> CountObjects(const std::string &text) {
    std::vector<ObjCounts> counts;
    Words W(text);
    bool inObject = false, hadFace = false;
    while (W.Next(!inObject)) {
        if (W.Is("v")) {
            if (!inObject || hadFace) counts.emplace_back();
            inObject = true;
            hadFace = false;
            counts.back().v++;
        } else if (!inObject) {
            continue;
        } else if (W.Is("vt")) {
            counts.back().t++;
        } else if (W.Is("f")) {
            hadFace = true;
            size_t nc = 0;
            while (nc < 4 && NextCorner(W)) nc++;
            counts.back().f += FacesOfCorners(nc);
        }
    }
    return counts;
}

// A corner word: position, texture coordinate (0 none) as written.
bool ParseCorner(const char *w, size_t n, long *pos, long *tex) {
    char buf[128];
    if (n == 0 || n >= sizeof(buf)) return false;
    memcpy(buf, w, n);
    buf[n] = 0;
    const int slashes = nbslash(buf);
    if (slashes > 2) return false;
    char *e;
    *pos = strtol(buf, &e, 10);
    if (e == buf || *pos == 0) return false;
    *tex = 0;
    if (slashes == 0) return *e == 0;
    if (*e != '/') return false;
    char *t = e + 1;
    if (*t == '/' || *t == 0) return true;  // "1//3": no texture coordinate
    *tex = strtol(t, &e, 10);
    if (e == t || *tex == 0) return false;
    return *e == 0 || *e == '/';
}

// The library name: leading blanks skipped, cut at the first character that
// is not a blank, '.', a digit or a letter. A blank is a space: a tab, even
// one before the name, ends it.
std::string CutName(const std::string &rest) {
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') i++;
    const std::string all = rest.substr(i);
    size_t j = 0;
    while (j < all.size()) {
        char c = all[j];
        if (!(c == ' ' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) break;
        j++;
    }
    // Blanks are kept, those that end the line too.
    return all.substr(0, j);
}

const char *BaseName(const char *s) {
    const char *b = s;
    for (const char *p = s; *p; p++)
        if ((*p == '/' || *p == '\\') && p != s) b = p + 1;
    return b;
}

struct Corner {
    int pos;  // object-local
    int tex;  // object-local, -1 none
};

struct Object {
    std::vector<CVector> positions;
    std::vector<CVector2> coords;
    std::vector<Corner> corners;  // three per face
    std::vector<int> materials;   // one per face
    std::vector<int> faceLines;   // one per face, for the refusal notice
    std::vector<char> opens;      // 1 on the first face of a file face
    void Clear() {
        positions.clear();
        coords.clear();
        corners.clear();
        materials.clear();
        faceLines.clear();
        opens.clear();
    }
};

// Line numbers of word positions met in file order.
struct ObjLineCounter {
    const char *at;
    int line = 1;
    explicit ObjLineCounter(const std::string &s) : at(s.data()) {}
    int At(const char *w) {
        for (; at < w; at++) line += *at == '\n';
        return line;
    }
};

// The notice of a refused face: to the importers' log and the caller's text.
void RefuseObjFace(int line, const std::string &why, std::string *messages) {
    char msg[160];
    snprintf(msg, sizeof(msg), "OBJ line %d: face refused (%s)", line, why.substr(0, 64).c_str());
    if (ModelImportLog) ModelImportLog(msg);
    if (messages) *messages += std::string(msg) + "\n";
}

// Drops the file faces with a texture coordinate index past the object
// (known only once the object's "vt" lines after its faces are read).
// Returns the number of file faces dropped.
int DropFacesPastCoords(Object &ob, std::string *messages) {
    const int nt = (int)ob.coords.size();
    const size_t n = ob.materials.size();
    size_t kept = 0;
    int dropped = 0;
    for (size_t f = 0; f < n;) {
        size_t e = f + 1;
        while (e < n && !ob.opens[e]) e++;
        bool outside = false;
        for (size_t i = f * 3; i < e * 3; i++) outside |= ob.corners[i].tex >= nt;
        if (outside) {
            RefuseObjFace(ob.faceLines[f], "texture coordinate index outside its object", messages);
            dropped++;
        } else {
            for (size_t t = f; t < e; t++, kept++) {
                for (int j = 0; j < 3; j++) ob.corners[kept * 3 + j] = ob.corners[t * 3 + j];
                ob.materials[kept] = ob.materials[t];
                ob.faceLines[kept] = ob.faceLines[t];
                ob.opens[kept] = ob.opens[t];
            }
        }
        f = e;
    }
    ob.corners.resize(kept * 3);
    ob.materials.resize(kept);
    ob.faceLines.resize(kept);
    ob.opens.resize(kept);
    return dropped;
}

// Builds the mesh of an object whose corners all lie inside it and adds it
// to the model.
void AddObject(BASIC3D *model, Object &ob, int number, int key, bool library) {
    const int np = (int)ob.positions.size();
    // One vertex per distinct texture coordinate of each position; corners
    // without one share the position's first vertex.
    std::vector<int> distinct((size_t)np, 0);
    std::vector<char> used((size_t)np, 0);
    std::unordered_map<uint64_t, int> slot;
    slot.reserve(ob.corners.size());
    std::vector<int> local(ob.corners.size(), 0);
    for (size_t i = 0; i < ob.corners.size(); i++) {
        const Corner &c = ob.corners[i];
        used[c.pos] = 1;
        if (c.tex < 0) continue;
        const uint64_t k = (uint64_t)(uint32_t)c.pos << 32 | (uint32_t)c.tex;
        auto it = slot.find(k);
        if (it == slot.end()) it = slot.emplace(k, distinct[c.pos]++).first;
        local[i] = it->second;
    }
    std::vector<int> base((size_t)np, -1);
    int nv = 0;
    for (int p = 0; p < np; p++) {
        if (!used[p]) continue;
        base[p] = nv;
        nv += distinct[p] > 0 ? distinct[p] : 1;
    }
    const int nf = (int)ob.materials.size();
    CObject3D o;
    o.Init(nv, nf);
    if (nv) memset((void *)o.Vertices, 0, sizeof(CVertex) * (size_t)nv);
    if (nf) memset((void *)o.Faces, 0, sizeof(CFace) * (size_t)nf);
    for (int p = 0; p < np; p++)
        if (base[p] >= 0) {
            const int k = distinct[p] > 0 ? distinct[p] : 1;
            for (int j = 0; j < k; j++) {
                o.Vertices[base[p] + j].Stok = ob.positions[p];
                o.Vertices[base[p] + j].Diffuse.Init(1, 1, 1, 1);
            }
        }
    int idx[3];
    for (int f = 0; f < nf; f++) {
        for (int j = 0; j < 3; j++) {
            const size_t i = (size_t)f * 3 + j;
            const Corner &c = ob.corners[i];
            idx[j] = base[c.pos] + local[i];
            if (c.tex >= 0) o.Vertices[idx[j]].Map = ob.coords[c.tex];
        }
        o.Faces[f].Init(idx[0], idx[1], idx[2]);
        o.Faces[f].nT = (int16_t)(library ? ob.materials[f] : ~ob.materials[f]);
    }
    o.SetFaces();
    o.CalculateNormals(-1);
    char name[32];
    snprintf(name, sizeof(name), "OBJECT%d", number);
    naming(o.Name, name);
    CMatrix id;
    id.Id();
    ADD2BASIC3D(model, key, name, &o, id);
    o.Free();
}

}  // namespace

void MTL_Load(const char *path) {
    mtls.clear();
    n_mtls = 0;
    std::string text;
    if (!ReadWhole(path, &text)) return;
    Words W(text);
    while (W.Next()) {
        if (W.Is("newmtl")) {
            MTLRecord r;
            memset(&r, 0, sizeof(r));
            r.index = (int)mtls.size();
            if (W.Next()) snprintf(r.name, sizeof(r.name), "%s", W.Str().c_str());
            mtls.push_back(r);
        } else if (W.Is("map_Kd")) {
            if (W.Next() && !mtls.empty()) snprintf(mtls.back().map_Kd, sizeof(mtls.back().map_Kd), "%s", W.Str().c_str());
        }
    }
    n_mtls = (int)mtls.size();
}

int OBJ_Load(const char *path, BASIC3D *model, std::string *messages) {
    std::string text;
    if (!model || !ReadWhole(path, &text)) return 0;
    std::string folder = path;
    size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string(".") : folder.substr(0, cut);

    // 1. The material library.
    bool library = false;
    {
        Words W(text);
        while (!library && W.Next()) {
            if (!W.Is("mtllib")) continue;
            const std::string name = CutName(W.Rest());
            const std::string file = folder + "/" + name;
            if (ModelImportLog) ModelImportLog(file.c_str());
            // Any path that opens for reading counts, a folder too: it
            // reads as a library of no material.
            if (fexist(file.c_str())) library = true;
            if (library) MTL_Load(file.c_str());
        }
    }
    if (!library) {
        mtls.clear();
        n_mtls = 0;
    }
    if (library) {
        for (int i = 0; i < n_mtls; i++) {
            const MTLRecord &r = mtls[i];
            if (!r.map_Kd[0]) continue;
            BASIC3D_Texture *t = new BASIC3D_Texture;
            t->Id = r.index;
            t->Name = strdup(BaseName(r.map_Kd));
            t->Param1 = t->Param2 = 1;
            model->Textures.Append(t);
            BASIC3D_Material *m = new BASIC3D_Material;
            m->Id = r.index;
            m->Texture = r.index;
            m->Texture2 = -1;
            m->Spare = -1;
            model->Materials.Append(m);
        }
    }

    // 2. Objects, one after the other, each read to its counts.
    const std::vector<ObjCounts> counts = CountObjects(text);
    Words W(text);
    Object ob;
    int material = 0, counter = -1;
    long totalV = 0, totalT = 0;  // of the objects before this one
    int added = 0;
    int refused = 0;
    ObjLineCounter lines(text);
    for (size_t number = 0; number < counts.size(); number++) {
        const ObjCounts &want = counts[number];
        bool start = false;
        while (!start && W.Next(true)) start = W.Is("v");
        if (!start) break;
        if (want.f == 0) break;  // no face: only the last object can lack one
        long nv = 0, nt = 0, nf = 0;
        bool word = true;  // the "v" just found
        while (nv < want.v || nt < want.t || nf < want.f) {
            if (!word && !W.Next()) break;
            word = false;
            if (W.Is("v")) {
                nv++;
                CVector p;
                p.x = W.Float();
                p.y = W.Float();
                p.z = W.Float();
                ob.positions.push_back(p);
            } else if (W.Begins("vt")) {
                nt++;
                CVector2 t;
                t.x = W.Float();
                t.y = W.Float();
                if (!library) t.y = 1.0f - t.y;
                ob.coords.push_back(t);
            } else if (W.Begins("usemtl")) {
                if (!W.Next()) break;
                material = library ? getMTL(W.Str().c_str()) : ++counter;
            } else if (W.Is("f")) {
                // Up to four corners; further corner words are passed over
                // like any other word.
                const char *faceWord = W.w;
                size_t nc = 0;
                long cp[4], ct[4];
                std::string bad;
                while (nc < 4 && NextCorner(W)) {
                    if (bad.empty() && !ParseCorner(W.w, W.n, &cp[nc], &ct[nc]))
                        bad = "corner \"" + std::string(W.w, W.n < 32 ? W.n : 32) + "\" not read";
                    nc++;
                }
                nf += FacesOfCorners(nc);
                Corner c[4];
                const long np = (long)ob.positions.size(), npt = (long)ob.coords.size();
                for (size_t i = 0; bad.empty() && i < nc; i++) {
                    const long p = cp[i] > 0 ? cp[i] - 1 - totalV : np + cp[i];
                    long t = -1;
                    if (ct[i] > 0) t = ct[i] - 1 - totalT;
                    else if (ct[i] < 0) t = npt + ct[i];
                    // Texture coordinates may still follow the faces: checked
                    // against the whole object when it is built.
                    if (p < 0 || p >= np || (ct[i] != 0 && t < 0) || t > 0x7fffffff) bad = "index outside its object";
                    c[i] = {(int)p, (int)t};
                }
                const int line = lines.At(faceWord);
                if (!bad.empty() || nc < 3) {
                    refused++;
                    RefuseObjFace(line, bad.empty() ? std::string("fewer than three corners") : bad, messages);
                    continue;
                }
                // (c1, c3, c2), and with a fourth corner (c1, c4, c3).
                for (size_t k = 1; k + 1 < nc; k++) {
                    ob.corners.push_back(c[0]);
                    ob.corners.push_back(c[k + 1]);
                    ob.corners.push_back(c[k]);
                    ob.materials.push_back(material);
                    ob.faceLines.push_back(line);
                    ob.opens.push_back(k == 1);
                }
            }
        }
        refused += DropFacesPastCoords(ob, messages);
        if (!ob.positions.empty() && !ob.materials.empty()) AddObject(model, ob, (int)number, added++, library);
        totalV += want.v;
        totalT += want.t;
        ob.Clear();
    }
    return refused == 0 ? 1 : 0;
}
