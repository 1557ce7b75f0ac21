// DirectX text import: the frames, meshes, texture coordinates and texture
// materials of an "xof ... txt" file, added to a BASIC3D model.
//
// The file is read word by word and line by line (one vertex, face,
// texture coordinate or material index per line, as BASIC3D::SaveX writes
// it). Frames open levels that carry their FrameTransformMatrix; each mesh
// is moved by the product of the open levels' matrices.
#include "mesh/model_import.h"

#include "core/text_file.h"
#include "mesh/basic3d.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

void POK_CANNOT_FORMAT() {}

void rs_str_upcase(char *s) {
    for (; s && *s; s++)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

CMatrix GetTransform(const char *word) {
    CMatrix m;
    m.Id();
    float v[16];
    if (sscanf(word, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
               &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]) == 16)
        for (int i = 0; i < 16; i++) m.m[i] = v[i];
    return m;
}

namespace {

const int MAX_LEVELS = 32;
const int LINE = 1024;

int Count(const char *s, char c) {
    int n = 0;
    for (; *s; s++) n += *s == c;
    return n;
}

struct XReader {
    VirtualTextFile F;
    char w[VirtualTextFile::SCAN_WORD_MAX];
    char up[VirtualTextFile::SCAN_WORD_MAX];
    char line[LINE];

    ~XReader() { F.Close(); }

    // Lines end alike: CR bytes removed, every LF made CR LF, one LF added.
    void Normalise() {
        char *t = (char *)malloc(2 * (size_t)F.length + 4);
        int m = 0;
        for (int i = 0; i < F.length; i++) {
            char c = F.text[i];
            if (c == 13) continue;
            if (c == 10) t[m++] = 13;
            t[m++] = c;
        }
        t[m++] = 10;
        t[m] = 0;
        free(F.text);
        F.text = t;
        F.length = m;
        F.position = 0;
        F.line = 0;
    }
    int Left() const { return F.length - F.position; }
    // The next word and its upper-case copy; false at the end.
    bool Word() {
        w[0] = 0;
        if (F.position >= F.length) return false;
        F.Scan("%s", w);
        if (!w[0]) return false;
        strcpy(up, w);
        rs_str_upcase(up);
        return true;
    }
    // The rest of the current line; false at the end.
    bool Line() {
        line[0] = 0;
        if (F.position >= F.length) return false;
        F.GetS(line, LINE);
        return true;
    }
    // Words up to the one holding c; false when the text ends first.
    bool SkipWordsTo(char c) {
        while (Word())
            if (strchr(w, c)) return true;
        return false;
    }
    // Lines up to one holding c, the rest of the current one first.
    bool SkipLinesTo(char c) {
        while (Line())
            if (strchr(line, c)) return true;
        return false;
    }
    // Searches words for an upper-case keyword before position end.
    bool Find(const char *key, int end) {
        while (F.position < end && Word())
            if (strcmp(up, key) == 0) return true;
        return false;
    }
    // Position just after the "}" that closes the block whose "{" was just
    // read; the end of the text when none does. The position stays.
    int BlockEnd() {
        const int pos = F.position, ln = F.line;
        int depth = 1, end = F.length;
        while (Word()) {
            depth += Count(w, '{') - Count(w, '}');
            if (depth <= 0) {
                end = F.position;
                break;
            }
        }
        F.position = pos;
        F.line = ln;
        return end;
    }
};

// Reads one mesh block; false when the file is refused. A face with an
// index outside the mesh is left out and raises faceRefused.
bool ReadMesh(XReader &X, BASIC3D *model, const std::vector<CMatrix> &levels, int *meshCounter,
              int *materialCounter, bool *faceRefused) {
    char name[LINE];
    X.Word();
    if (strchr(X.w, '{')) {
        snprintf(name, sizeof(name), "OBJ");
        X.Line();
    } else {
        snprintf(name, sizeof(name), "%s", X.w);
        if (!X.SkipLinesTo('{')) return false;
    }
    const int end = X.BlockEnd();
    int nv = -1;
    if (!X.Line() || sscanf(X.line, "%d", &nv) != 1 || nv < 0 || nv > X.Left() / 2) return false;
    std::vector<CVector> pos((size_t)nv);
    for (int i = 0; i < nv; i++) {
        float x = 0, y = 0, z = 0;
        if (!X.Line()) return false;
        sscanf(X.line, "%f;%f;%f", &x, &y, &z);
        pos[i].Init(x, y, z);
    }
    std::vector<CVector2> uv((size_t)nv);
    for (auto &t : uv) t.Init(0, 0);
    const int afterVertices = X.F.position, afterLine = X.F.line;
    if (X.Find("MESHTEXTURECOORDS", end)) {
        X.Line();
        X.Line();
        for (int i = 0; i < nv && X.F.position < end; i++) {
            float u = 0, v = 0;
            X.Line();
            sscanf(X.line, "%f;%f", &u, &v);
            uv[i].Init(u, v);
        }
    }
    X.F.position = afterVertices;
    X.F.line = afterLine;
    int nf = -1;
    if (!X.Line() || sscanf(X.line, "%d", &nf) != 1 || nf < 0 || nf > X.Left() / 2) return false;
    struct Tri {
        int a, b, c, line;
    };
    std::vector<Tri> tris;
    tris.reserve((size_t)nf);
    for (int i = 0; i < nf; i++) {
        if (!X.Line()) return false;
        const char *p = X.line;
        while (*p == ' ' || *p == '\t') p++;
        int k[4];
        const int corners = *p == '3' ? 3 : *p == '4' ? 4 : 0;
        if (!corners) continue;
        if (corners == 3 && sscanf(p, "%*d;%d,%d,%d", &k[0], &k[1], &k[2]) != 3) continue;
        if (corners == 4 && sscanf(p, "%*d;%d,%d,%d,%d", &k[0], &k[1], &k[2], &k[3]) != 4) continue;
        bool inside = true;
        for (int j = 0; j < corners; j++) inside &= k[j] >= 0 && k[j] < nv;
        if (!inside) {
            // This face alone is left out; the rest of the file is read.
            char msg[96];
            snprintf(msg, sizeof(msg), "X mesh %d, face %d: face refused (index outside its mesh)", *meshCounter, i);
            if (ModelImportLog) ModelImportLog(msg);
            *faceRefused = true;
            continue;
        }
        tris.push_back({k[0], k[2], k[1], i});
        if (corners == 4) tris.push_back({k[0], k[3], k[2], i});
    }
    std::vector<int> material((size_t)nf, 0);
    if (X.Find("MESHMATERIALLIST", end)) {
        X.SkipLinesTo('{');
        int count = 0;
        X.Line();
        sscanf(X.line, "%d", &count);
        X.Line();
        for (int i = 0; i < nf; i++) {
            int k = 0;
            if (!X.Line()) break;
            sscanf(X.line, "%d", &k);
            material[i] = k + *materialCounter;
        }
        const int mark = X.F.position, markLine = X.F.line;
        // One texture file name per material of the count, wherever it
        // comes further on.
        for (int k = 0; k < count; k++) {
            if (!X.Find("TEXTUREFILENAME", X.F.length)) break;
            if (!X.SkipLinesTo('"')) break;
            const char *q1 = strchr(X.line, '"');
            const char *q2 = strchr(q1 + 1, '"');
            std::string file = q2 ? std::string(q1 + 1, q2) : std::string(q1 + 1);
            ADD2BASIC3DMATERIAL(model, *materialCounter, file.c_str());
            ++*materialCounter;
        }
        X.F.position = mark;
        X.F.line = markLine;
    }
    CObject3D o;
    o.Init(nv, (int)tris.size());
    if (nv) memset((void *)o.Vertices, 0, sizeof(CVertex) * (size_t)nv);
    if (!tris.empty()) memset((void *)o.Faces, 0, sizeof(CFace) * tris.size());
    for (int i = 0; i < nv; i++) {
        o.Vertices[i].Stok = pos[i];
        o.Vertices[i].Map = uv[i];
        o.Vertices[i].Diffuse.Init(1, 1, 1, 1);
    }
    for (size_t i = 0; i < tris.size(); i++) {
        CFace &f = o.Faces[i];
        f.Init(tris[i].a, tris[i].b, tris[i].c);
        f.nT = (int16_t)material[tris[i].line];
        f.Ref = 0;
    }
    o.SetFaces();
    o.CalculateNormals(-1);
    char final[LINE + 16];
    snprintf(final, sizeof(final), "%s_%d", strlen(name) <= 2 ? "OBJECT" : name, *meshCounter);
    naming(o.Name, final);
    // Row vectors: a point goes through the innermost frame first, then out
    // through its parents.
    CMatrix M;
    M.Id();
    for (const CMatrix &m : levels) M = m * M;
    ADD2BASIC3D(model, *meshCounter, final, &o, M);
    o.Free();
    ++*meshCounter;
    // The main loop goes on after the mesh block.
    if (X.F.position < end) X.F.position = end;
    return true;
}

}  // namespace

int X_Load(const char *path, BASIC3D *model) {
    if (!path || !model) return 0;
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    char head[13] = {0};
    size_t got = fread(head, 1, 12, f);
    fclose(f);
    for (size_t i = 0; i < got; i++)
        if (!head[i]) head[i] = ' ';
    // The binary form, and the compressed forms of both ("tzip", "bzip"),
    // are not text this reader can take.
    if (strstr(head, "bin") || strstr(head, "zip")) {
        POK_CANNOT_FORMAT();
        return 0;
    }
    XReader X;
    if (!X.F.Open(path, "r")) return 0;
    X.Normalise();
    if (!X.Word() || strcmp(X.w, "xof") != 0) return 0;
    X.Word();
    std::vector<CMatrix> levels;
    CMatrix id;
    id.Id();
    int meshes = 0, materials = 0;
    bool faceRefused = false;
    while (true) {
        const int mark = X.F.position, markLine = X.F.line;
        if (!X.Word()) break;
        if (strcmp(X.up, "TEMPLATE") == 0) {
            X.SkipLinesTo('}');
        } else if (strcmp(X.up, "FRAMETRANSFORMMATRIX") == 0 || strncmp(X.up, "FRAMETRANSFORMMATRIX{", 21) == 0) {
            X.F.position = mark;
            X.F.line = markLine;
            if (!X.SkipWordsTo('{')) break;
            // The matrix: one word, or, when its numbers are written with
            // blanks, the words up to the one ending ";;". A word holding a
            // brace ends it and stays for the main loop.
            std::string m;
            for (int k = 0; k < 16; k++) {
                const int at = X.F.position, atLine = X.F.line;
                if (!X.Word()) break;
                if (k > 0 && (strchr(X.w, '{') || strchr(X.w, '}'))) {
                    X.F.position = at;
                    X.F.line = atLine;
                    break;
                }
                m += X.w;
                if (strstr(X.w, ";;")) break;
            }
            if (!levels.empty()) levels.back() = GetTransform(m.c_str());
            if ((int)levels.size() >= MAX_LEVELS) return 0;
            levels.push_back(id);
        } else if (strcmp(X.up, "FRAME") == 0) {
            if (!X.Word()) break;
            if (!strchr(X.w, '{') && !X.SkipWordsTo('{')) break;
            if ((int)levels.size() >= MAX_LEVELS) return 0;
            levels.push_back(id);
        } else if (strcmp(X.up, "MESH") == 0 || strncmp(X.up, "MESH{", 5) == 0) {
            X.F.position = mark;
            X.F.line = markLine;
            if (!ReadMesh(X, model, levels, &meshes, &materials, &faceRefused)) return 0;
        } else {
            // Braces: a word holding as many "{" as "}" changes nothing.
            int d = Count(X.w, '{') - Count(X.w, '}');
            for (; d < 0 && !levels.empty(); d++) levels.pop_back();
            for (; d > 0; d--) {
                if ((int)levels.size() >= MAX_LEVELS) return 0;
                levels.push_back(id);
            }
        }
    }
    return faceRefused ? 0 : 1;
}
