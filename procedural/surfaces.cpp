/*
 * Turns a text formula into a mesh and places it in a scene slot. Init wraps the formula in a
 * small script and compiles it; Calculate marches the grid, where each corner value and edge
 * search runs that script through its globals, and Output copies the collected vertices and faces
 * into Object. The level and Step must be set before Calculate, since the march reads them from
 * the shared state S. CreateSurfaceAdded runs the whole chain and keeps only the regrouped object.
 */
#include "procedural/surfaces.h"

#include "procedural/formula_names.h"
#include "scene/wox.h"
#include "script/script_diag.h"
#include "script/script_load.h"

#include <cmath>
#include <string>

TranslationClass ClassZ[] = {{-1, nullptr}};

namespace {
// The compiler takes table index 0 for "no name", so formula programs are
// compiled over TranslateZ behind a placeholder entry, as the built-in
// table has one: "PI" is then found like every other name.
TranslationVars *FormulaTable() {
    // Built on the first call and kept in static storage, so the programs can go on referring to
    // the same table after Init returns.
    static int zero = 0;
    static TranslationVars table[TRANSLATEZ_ENTRY_COUNT + 1];
    static bool built = false;
    if (!built) {
        table[0] = {TRANSLATION_INT, "", &zero, nullptr, nullptr, nullptr};
        for (int i = 0; i < TRANSLATEZ_ENTRY_COUNT; i++) table[i + 1] = TranslateZ[i];
        built = true;
    }
    return table;
}
}  // namespace

CVector SceneBoundsMin = {100000, 100000, 100000}, SceneBoundsMax = {-100000, -100000, -100000};

// The box starts inside out, so the first vertex within the 100000 limits sets both its minimum
// and its maximum. It is reset on each call, which lets it shrink again after objects have moved
// or gone.
void InitSalesCommunautes() {
    WOX &w = Scene;
    const int nw = w.nbObjects < WOX_MAX_OBJECTS ? w.nbObjects : WOX_MAX_OBJECTS;
    const int na = w.nbAddedObjects < WOX_MAX_OBJECTS ? w.nbAddedObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < nw; i++)
        if (w.objects[i]) w.objects[i]->Calculate();
    for (int i = 0; i < na; i++)
        if (w.addedObjects[i]) w.addedObjects[i]->Calculate();
    SceneBoundsMax.Init(-100000, -100000, -100000);
    SceneBoundsMin.Init(100000, 100000, 100000);
    auto widen = [](const CObject3D *o) { WidenToVertices(o, true, SceneBoundsMin, SceneBoundsMax); };
    for (int i = 0; i < nw; i++) widen(w.objects[i]);
    for (int i = 0; i < na; i++) widen(w.addedObjects[i]);
}

CSurfaces::CSurfaces() { Object.Name[0] = 0; }

// The flags guard against a second release: Free clears Built, and a failed Init leaves Compiled
// at 0 after releasing the program itself.
CSurfaces::~CSurfaces() {
    if (Built) Object.Free();
    Built = 0;
    if (Compiled) program.Release();
    Compiled = 0;
}

// The formula becomes one assignment in LOOP: "x*y" gives "f=x*y;". The four floats are declared
// ahead of the caller's declarations, so these can use them. An earlier program is released first,
// so a failed call leaves nothing compiled.
int CSurfaces::Init(const char *formula, const char *declarations) {
    if (Compiled) program.Release();
    Compiled = 0;
    // Any length: the text is built in a string of its own size.
    std::string text = "{\nfloat f;\nfloat x;\nfloat y;\nfloat z;\n";
    text += declarations ? declarations : "";
    text += "\nvoid OPEN()\n{\n\n}\nvoid CLOSE()\n{\n\n}\nvoid LOOP()\n{\nf=";
    text += formula ? formula : "";
    text += ";\n}\n}\n";
    ActiveDebug(2);
    SetDebugFileName("");
    // The reader turns '$' into a double quote and line feeds into CR LF.
    const bool read = ScriptLoadText(&program, text.c_str(), FormulaTable(), ClassZ);
    if (DebugCount() > 0 || !read || !program.loop) {
        ActiveDebug(0);
        program.Release();
        CleanDebug();
        return 0;
    }
    Compiled = 1;
    // The indices are looked up once here, so that Potentiel can write and read the globals
    // directly for each of its many evaluations.
    ix = program.loop->QuelleVariableGlobale("x");
    iy = program.loop->QuelleVariableGlobale("y");
    iz = program.loop->QuelleVariableGlobale("z");
    iff = program.loop->QuelleVariableGlobale("f");
    if (ix < 0 || iy < 0 || iz < 0 || iff < 0) {
        ActiveDebug(0);
        program.Release();
        CleanDebug();
        Compiled = 0;
        return 0;
    }
    S.ResetCorners();
    S.Winding = 1;
    S.NbVertices = S.NbFaces = 0;
    return 1;
}

void CSurfaces::SetEquipotentielle(float l, float precision) {
    level = l;
    tolerance = 0.01f * precision;
    S.Level = l;
    S.Precision = tolerance;
}

// Passes the point in and the result out through the program's globals, so each call overwrites x,
// y, z and whatever else the script assigns.
float CSurfaces::Potentiel(const CVector *p) {
    if (!Compiled) return 0.0f;
    Variable *g = program.globals;
    g[ix].float_value = p->x;
    g[iy].float_value = p->y;
    g[iz].float_value = p->z;
    program.loop->Execute(nullptr, nullptr);
    return g[iff].float_value;
}

// Bisection: halves the edge up to 32 times while the midpoint's value is
// farther than the tolerance from the level, then takes the middle of the
// last half on the level's side.
int CSurfaces::EquiPotentielle(CVector *p1, CVector *p2, float value1, float value2) {
    // H takes the end at or above the level when there is one. With level 0.5 and values 0.2 and
    // 0.9, H is p2; a midpoint value of 0.7 then moves H to the midpoint, and the next try lies a
    // quarter of the way from p1.
    const float L = level;
    CVector H, Lo;
    float vH, vL;
    if (value1 < L) {
        H = *p2, vH = value2, Lo = *p1, vL = value1;
    } else {
        H = *p1, vH = value1, Lo = *p2, vL = value2;
    }
    CVector point = H;
    // Without a strict crossing there is nothing to bisect and H itself is the vertex, for
    // instance p1 when value1 equals the level.
    if ((vH > L && vL < L) || (vH < L && vL > L)) {
        CVector M = (H + Lo) * 0.5f;
        float vM = Potentiel(&M);
        for (int r = 0; r < 32 && std::fabs(vM - L) > tolerance; r++) {
            if (vM >= L) H = M;
            else Lo = M;
            M = (H + Lo) * 0.5f;
            vM = Potentiel(&M);
        }
        point = vM < L ? (H + M) * 0.5f : (M + Lo) * 0.5f;
    }
    return S.UploadVertices(point);
}

namespace {
// The march's view of a CSurfaces through reference arguments.
struct SurfaceMarch {
    // Held by reference: the march works on the caller's surface and its S, so this view must not
    // outlive it.
    CSurfaces &s;
    CVector CornerPosition(int i, int j, int k) const { return s.CornerPosition(i, j, k); }
    float CornerValue(int i, int j, int k) { return s.CornerValue(i, j, k); }
    int EquiPotentielle(CVector &p1, CVector &p2, float v1, float v2) { return s.EquiPotentielle(&p1, &p2, v1, v2); }
    void BeginRow(int i, int j) { s.BeginRow(i, j); }
    void BeginCube(int i, int j, int k) { s.BeginCube(i, j, k); }
};

// The range is checked before the cast because converting a float that does not fit an int is
// undefined. The cast drops the fraction towards zero.
bool TruncInt(float v, int *out) {
    if (!std::isfinite(v) || v > 1e6f || v < -1e6f) return false;
    *out = (int)v;
    return true;
}
}  // namespace

// Output runs even when the step is refused or nothing is compiled, so Object is rebuilt in either
// case and the returned count is 0.
int CSurfaces::Calculate() {
    InitSalesCommunautes();
    Overflow = 0;
    S.ClearStores();
    S.MaxVertices = SURFACES_MAX_VERTICES;
    S.MaxFaces = SURFACES_MAX_FACES;
    S.Step = Step;
    S.ShareWithinSmallf();
    S.ResetCorners();
    S.Winding = 1;
    S.Parity = 0;
    const float inv = 1.0f / Step;
    int lo = 0, hi = 0;
    // Steps below 1/64 would give grids past 2,048 cubes per axis.
    const bool ok = Compiled && std::isfinite(Step) && Step >= 1.0f / 64.0f && TruncInt(-16.0f * inv, &lo) &&
                    TruncInt(16.0f * inv, &hi) && hi > lo;
    int64_t cubes = 0;
    if (ok) {
        // Truncation keeps the grid within 16 units of the origin. Step 1 gives -16 to 16, so n is
        // 32, the window 1,024 and the count 32,768; step 0.575 gives -27 to 27, which reaches
        // only about 15.5.
        S.IMin = S.JMin = S.KMin = lo;
        S.IMax = S.JMax = S.KMax = hi;
        const int n = hi - lo;
        Window = n * n;
        S.Window = Window;
        SurfaceMarch m{*this};
        if (!IsoMarch(m, S)) Overflow = 1;
        cubes = (int64_t)n * n * n;
    }
    Output();
    return (int)cubes;
}

// Vertices are stored relative to their centroid and Coo holds the centroid, so the mesh keeps its
// place while its origin moves to its middle. The sums are doubles to limit rounding over many
// vertices.
void CSurfaces::Output() {
    const int nv = S.NbVertices, nf = S.NbFaces;
    if (Built) Object.Free();
    Object.Init(nv, nf);
    Built = 1;
    double sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < nv; i++) {
        sx += S.Vertices[(size_t)i].x;
        sy += S.Vertices[(size_t)i].y;
        sz += S.Vertices[(size_t)i].z;
    }
    Centroid.Init(0, 0, 0);
    if (nv > 0) Centroid.Init((float)(sx / nv), (float)(sy / nv), (float)(sz / nv));
    for (int i = 0; i < nf; i++) {
        Object.Faces[i] = CFace{};
        Object.Faces[i].Init(S.Faces[(size_t)i].a, S.Faces[(size_t)i].b, S.Faces[(size_t)i].c);
    }
    for (int i = 0; i < nv; i++) {
        Object.Vertices[i] = CVertex{};
        Object.Vertices[i].Stok = S.Vertices[(size_t)i] - Centroid;
        Object.Vertices[i].Diffuse.Init(1, 1, 1, 1);
    }
    Object.nVertices = nv;
    Object.nFaces = nf;
    Object.SetFaces();
    Object.CalculateNormals(-1);
    for (int i = 0; i < nv; i++) {
        const CVector &n = Object.Vertices[i].Norm;
        // The lookup follows the normal, so it has to come after CalculateNormals. A normal x of
        // -1 to 1 maps to 0 to 1, a normal y to -0.5 to 0.5.
        Object.Vertices[i].Map.Init(n.x * 0.5f + 0.5f, n.y * 0.5f);
    }
    Object.Coo = Centroid;
    naming(Object.Name, "Surfaces");
}

// Clearing Built keeps the destructor from freeing Object again. The compiled program stays until
// the destructor or the next Init.
void CSurfaces::Free() {
    S.FreeStores();
    Built = 0;
    Object.Free();
    Object.nVertices = Object.nFaces = 0;
}

bool CreateSurfaceAdded(int add, int coef1, int coef2, int nt, int ntenv, const char *formula,
                        const char *declarations) {
    WOX *w = SceneInUse();
    // A slot above the count is filled too; the slots between stay empty.
    if (add < 0 || add >= WOX_MAX_OBJECTS) return false;
    CSurfaces *s = new CSurfaces();
    if (!s->Init(formula, declarations)) {
        delete s;
        return false;
    }
    // A coef1 of 4 gives a step of 0.8; negative values are raised to 0.5. Below, a coef2 of 50
    // gives level 0.5, and the precision of 1e-4 becomes a tolerance of 1e-6.
    float step = (float)coef1 * 0.075f + 0.5f;
    if (!(step >= 0.5f)) step = 0.5f;
    s->Step = step;
    s->SetEquipotentielle((float)coef2 * 0.01f, 1e-4f);
    s->VBOutput = 0;
    s->Calculate();
    CObject3D *o = s->Object.Regroupe2();
    s->Free();
    delete s;
    if (!o) return false;
    o->InverseOrientation();
    // The old object goes only now, when its replacement exists, so each failure above leaves the
    // slot as it was.
    if (w->addedObjects[add]) {
        // The object the slot held is released with its buffers.
        w->SRCleanWOAdded(add);
        w->addedObjects[add]->Free();
        delete w->addedObjects[add];
    }
    w->addedObjects[add] = o;
    o->SetRefTexture();
    o->Rot.Init(0, 0, 0);
    o->Env = 0;
    o->Attribut = 2;
    o->EnvMapping = ntenv > 0 ? 1 : 0;
    for (int i = 0; i < o->nFaces; i++) {
        o->Faces[i].nT = (int16_t)nt;
        o->Faces[i].nT2 = (int16_t)ntenv;
    }
    o->Group = w->SceneID;
    w->SRCleanWOAdded(add);
    w->CreateVertexBufferAdded(add);
    if (add >= w->nbAddedObjects) w->nbAddedObjects = add + 1;
    return true;
}
