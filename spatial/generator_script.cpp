// The accumulator's command script: four object slots, a current object,
// four number and four colour registers; each statement names a target
// and an operation (primitives, copies, subdivisions, merges, booleans,
// placement, colour gradients). The current object is appended, placed, to
// the accumulator when the script ends.
//
// Words are split at blanks and line feeds, one separator between two
// words. Every word is copied, bounded, into a buffer of the run; the end
// of the text ends the run as "END" does, and a statement cut short by the
// end of the text is not run.
#include "mesh/generator.h"

#include "spatial/bsp_volumic.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char TemporaryString[1024];

namespace {

constexpr size_t kWordMax = 1023;

// Copies the word at text[*off] into buf (at most kWordMax characters)
// and moves *off past it and its separator. False at the end of the text.
bool NextWord(const char *text, size_t *off, char *buf) {
    size_t i = *off;
    if (text[i] == '\0') {
        buf[0] = '\0';
        return false;
    }
    size_t n = 0;
    while (text[i] != '\0' && text[i] != ' ' && text[i] != '\n') {
        if (n < kWordMax) buf[n++] = text[i];
        i++;
    }
    buf[n] = '\0';
    if (text[i] != '\0') i++;  // the one separator
    *off = i;
    return true;
}

bool Is(const char *w, const char *s) { return std::strcmp(w, s) == 0; }

struct Script {
    const char *text;
    size_t off = 0;
    char w[kWordMax + 1];
    CObject3D *slots[4] = {nullptr, nullptr, nullptr, nullptr};
    CObject3D *current = nullptr;
    float A[4] = {0, 0, 0, 0};
    float RGB[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    CGenerator *work = nullptr;   // the working accumulator of ADD, made on first use
    CBSPVolumic tree;

    explicit Script(const char *t) : text(t) {}
    ~Script() {
        for (CObject3D *&s : slots) FreeMesh(s);
        FreeMesh(current);
        delete work;
        tree.Free();
        tree.FreeWorkArrays();
    }

    bool Word() { return NextWord(text, &off, w); }

    // Reads n words into the given buffers; false when the text ends first.
    template <size_t N>
    bool Words(char (&out)[N][kWordMax + 1], int n) {
        for (int i = 0; i < n; i++) {
            if (!Word()) return false;
            std::memcpy(out[i], w, kWordMax + 1);
        }
        return true;
    }

    // A number operand: "A0" to "A3" or a number; 0 when it does not convert.
    float Number(const char *s) const {
        const int r = WitchRes(s);
        if (r >= 2019 && r <= 2022) return A[r - 2019];
        float v = 0.0f;
        if (std::sscanf(s, "%f", &v) != 1) v = 0.0f;
        return v;
    }
    // An int word, as "%d" reads it but clamped to the int range; 0 when
    // it does not convert.
    static int Int(const char *s) {
        char *end = nullptr;
        const long v = std::strtol(s, &end, 10);
        if (end == s) return 0;
        if (v > INT_MAX) return INT_MAX;
        if (v < INT_MIN) return INT_MIN;
        return (int)v;
    }
    // The slot an object word names: OBJ1 to OBJ4, or the current object.
    CObject3D **Object(const char *s) {
        const int r = WitchRes(s);
        if (r >= 0 && r <= 3) return &slots[r];
        return &current;
    }
    static void Replace(CObject3D **target, CObject3D *m) {
        FreeMesh(*target);
        *target = m;
    }

    void Run();
    void NumberStatement(int k, const char *op);
    void ObjectStatement(CObject3D **target, const char *first, int op);
    void Boolean(const char *mode, const char *a, const char *b);
    void Diffuse(CObject3D *t, const char *axis, float lo, float hi, const char *c1, const char *c2);
};

void Script::NumberStatement(int k, const char *op) {
    char a[2][kWordMax + 1];
    if (Is(op, "ADD") || Is(op, "SUB") || Is(op, "MUL") || Is(op, "DIV")) {
        if (!Words(a, 2)) return;
        const float u = Number(a[0]), v = Number(a[1]);
        if (Is(op, "ADD")) A[k] = u + v;
        else if (Is(op, "SUB")) A[k] = u - v;
        else if (Is(op, "MUL")) A[k] = u * v;
        else A[k] = u / v;
    } else if (Is(op, "MOV")) {
        if (!Words(a, 1)) return;
        A[k] = Number(a[0]);
    } else if (Is(op, "NEG")) {
        A[k] = -A[k];
    } else if (Is(op, "RADIUS")) {
        if (!Words(a, 1)) return;
        CObject3D *o = *Object(a[0]);
        A[k] = o ? o->CalculateRadius() : 0.0f;
    }
}

void Script::Diffuse(CObject3D *t, const char *axis, float lo, float hi, const char *c1, const char *c2) {
    CVector dir;
    if (Is(axis, "X")) dir.Init(1, 0, 0);
    else if (Is(axis, "Y")) dir.Init(0, 1, 0);
    else if (Is(axis, "Z")) dir.Init(0, 0, 1);
    else return;
    const int r1 = WitchRes(c1) - 3001, r2 = WitchRes(c2) - 3001;
    if (r1 < 0 || r1 > 3 || r2 < 0 || r2 > 3) return;
    const float *C1 = RGB[r1], *C2 = RGB[r2];
    for (int i = 0; i < t->nVertices; i++) {
        const float d = dir | t->Vertices[i].Stok;
        float c[3];
        for (int j = 0; j < 3; j++) {
            if (d < lo) c[j] = C1[j];
            else if (d > hi || hi <= lo) c[j] = C2[j];  // lo = hi: a step at lo
            else c[j] = C1[j] + (C2[j] - C1[j]) * (d - lo) / (hi - lo);
        }
        t->Vertices[i].SetDiffuse(c[0], c[1], c[2], 1.0f);
    }
}

void Script::Boolean(const char *mode, const char *a, const char *b) {
    CObject3D **pa = Object(a), **pb = Object(b);
    if (pa == pb || !*pa || !*pb) return;
    CObject3D *A_ = *pa, *B_ = *pb;
    const float rA = A_->CalculateRadius(), rB = B_->CalculateRadius();
    const float sign = Is(mode, "ADD") ? -1.0f : 1.0f;
    const float cA = rA > rB ? -1.0f : 1.0f;
    CObject3D *ra = tree.Boolean(A_, B_, 2, sign, cA);
    CObject3D *rb = tree.Boolean(B_, A_, 2, sign, -cA);
    FreeMesh(*pa);
    FreeMesh(*pb);
    if (ra) {
        *pa = ra->OptimizeMeshBoolean();
        FreeMesh(ra);
    }
    if (rb) {
        *pb = rb->OptimizeMeshBoolean();
        FreeMesh(rb);
    }
}

void Script::ObjectStatement(CObject3D **target, const char *first, int op) {
    char a[5][kWordMax + 1];
    CObject3D *t = *target;
    switch (op) {
    case 1: {  // CUBE x y z
        if (!Words(a, 3)) return;
        CObject3D *m = new CObject3D;
        m->Cube2(Number(a[0]), Number(a[1]), Number(a[2]));
        Replace(target, m);
        break;
    }
    case 2: {  // SPHERE r n
        if (!Words(a, 2)) return;
        CObject3D *m = new CObject3D;
        m->Sphere(Number(a[0]), Int(a[1]));
        Replace(target, m);
        break;
    }
    case 3: {  // PLANE s
        if (!Words(a, 1)) return;
        CObject3D *m = new CObject3D;
        m->Plane(Number(a[0]));
        Replace(target, m);
        break;
    }
    case 4: {  // CYLINDER a b n
        if (!Words(a, 3)) return;
        CObject3D *m = new CObject3D;
        m->Cylindre(Number(a[0]), Number(a[1]), Int(a[2]));
        Replace(target, m);
        break;
    }
    case 5:  // CENTER: the mean of the rest positions, which nothing uses
        if (t) (void)t->Center();
        break;
    case 6:
        if (t) Replace(target, t->Inverse2());
        break;
    case 7:
        if (t) Replace(target, t->Tesselate2());
        break;
    case 18:
        if (t) Replace(target, t->Normalize2());
        break;
    case 17: {  // TESSELATE_SELECTED t
        if (!Words(a, 1)) return;
        if (t) Replace(target, t->TesselateSelected2(Int(a[0])));
        break;
    }
    case 8: {  // DUPLICATE object
        if (!Words(a, 1)) return;
        CObject3D *o = *Object(a[0]);
        if (o) Replace(target, o->Duplicate2());
        break;
    }
    case 11: {  // DUPLICATE_SELECTED object t
        if (!Words(a, 2)) return;
        CObject3D *o = *Object(a[0]);
        if (!o) break;
        CObject3D *m = o->DuplicateSelected2(Int(a[1]));
        if (m) Replace(target, m);
        break;
    }
    case 9: {  // ADD object object
        if (!Words(a, 2)) return;
        if (!work) work = new CGenerator(150000, 50000);
        work->nVertices = work->nFaces = 0;
        for (int i = 0; i < 2; i++) {
            CObject3D *o = *Object(a[i]);
            if (!o) continue;
            o->Calculate();
            work->AddCalc(o);
        }
        for (int v = 0; v < work->nVertices; v++) work->Vertices[v].Tag = 0;
        Replace(target, work->pResObjet());
        break;
    }
    case 10: {  // BOOLEEN a b, the first word being the mode
        if (!Words(a, 2)) return;
        Boolean(first, a[0], a[1]);
        break;
    }
    case 12: {  // TAG_NT t
        if (!Words(a, 1)) return;
        const int n = Int(a[0]);
        if (t)
            for (int i = 0; i < t->nFaces; i++)
                if (t->Faces[i].nT == n) t->Faces[i].Tag = 0;
        break;
    }
    case 15:
        if (t)
            for (int i = 0; i < t->nFaces; i++) t->Faces[i].Tag = 0;
        break;
    case 16: {  // TEXTURE t
        if (!Words(a, 1)) return;
        if (t) t->FillTexture(Int(a[0]));
        break;
    }
    case 13:
    case 14: {  // POS / ROT x y z
        if (!Words(a, 3)) return;
        if (!t) break;
        CVector v;
        v.Init(Number(a[0]), Number(a[1]), Number(a[2]));
        if (op == 13) t->Coo = v;
        else t->Rot = v;
        break;
    }
    case 20: {  // DIFFUSE axis lo hi c1 c2
        if (!Words(a, 5)) return;
        if (t) Diffuse(t, a[0], Number(a[1]), Number(a[2]), a[3], a[4]);
        break;
    }
    default:  // RADIUS, END in second place, or any other word: nothing
        break;
    }
}

void Script::Run() {
    char first[kWordMax + 1], op[kWordMax + 1];
    for (;;) {
        if (!Word() || Is(w, "END")) break;
        std::memcpy(first, w, sizeof first);
        if (!Word()) break;
        std::memcpy(op, w, sizeof op);
        const int r = WitchRes(first);
        if (r >= 2019 && r <= 2022) {
            NumberStatement(r - 2019, op);
        } else if (r >= 3001 && r <= 3004) {
            char gb[2][kWordMax + 1];
            if (!Words(gb, 2)) break;
            float *c = RGB[r - 3001];
            c[0] = Number(op);
            c[1] = Number(gb[0]);
            c[2] = Number(gb[1]);
        } else {
            ObjectStatement(Object(first), first, WitchOp(op));
        }
    }
}

}  // namespace

int WitchRes(const char *s) {
    static const struct {
        const char *w;
        int code;
    } table[] = {{"OBJ1", 0},    {"OBJ2", 1},    {"OBJ3", 2},    {"OBJ4", 3},    {"A0", 2019},
                 {"A1", 2020},   {"A2", 2021},   {"A3", 2022},   {"X", 1111},    {"Y", 1112},
                 {"Z", 1113},    {"RGB0", 3001}, {"RGB1", 3002}, {"RGB2", 3003}, {"RGB3", 3004},
                 {"ADD", 5012},  {"SUB", 5013}};
    if (!s) return -1;
    for (const auto &e : table)
        if (Is(s, e.w)) return e.code;
    return -1;
}

int WitchOp(const char *s) {
    static const char *const ops[] = {"CUBE",      "SPHERE",   "PLANE",    "CYLINDER",
                                      "CENTER",    "INVERSE",  "TESSELATE", "DUPLICATE",
                                      "ADD",       "BOOLEEN",  "DUPLICATE_SELECTED",
                                      "TAG_NT",    "POS",      "ROT",      "RESET",
                                      "TEXTURE",   "TESSELATE_SELECTED", "NORMALIZE",
                                      "RADIUS",    "DIFFUSE",  "NEG",      "MUL",
                                      "DIV",       "SUB",      "MOV"};
    if (!s) return 0;
    if (Is(s, "END")) return -1;
    for (int i = 0; i < (int)(sizeof ops / sizeof ops[0]); i++)
        if (Is(s, ops[i])) return i + 1;
    return 0;
}

char *ParseScript(char *text, int *offset) {
    size_t off = *offset > 0 ? (size_t)*offset : 0;
    NextWord(text, &off, TemporaryString);
    *offset = (int)off;
    return TemporaryString;
}

void CGenerator::ReadScript(char *text) { ReadScript(text, nullptr, nullptr, nullptr, nullptr); }
void CGenerator::ReadScript(char *text, CObject3D *o1) { ReadScript(text, o1, nullptr, nullptr, nullptr); }
void CGenerator::ReadScript(char *text, CObject3D *o1, CObject3D *o2) {
    ReadScript(text, o1, o2, nullptr, nullptr);
}
void CGenerator::ReadScript(char *text, CObject3D *o1, CObject3D *o2, CObject3D *o3) {
    ReadScript(text, o1, o2, o3, nullptr);
}

void CGenerator::ReadScript(char *text, CObject3D *o1, CObject3D *o2, CObject3D *o3, CObject3D *o4) {
    if (!text) return;
    Script s(text);
    CObject3D *in[4] = {o1, o2, o3, o4};
    for (int i = 0; i < 4; i++) s.slots[i] = in[i] ? in[i]->Duplicate2() : nullptr;
    s.Run();
    // The end: the slots go, the current object is placed and appended.
    for (CObject3D *&slot : s.slots) FreeMesh(slot);
    if (s.current) {
        s.current->Calculate();
        AddCalc(s.current);
        FreeMesh(s.current);
    }
}
