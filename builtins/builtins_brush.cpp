// The sculpting brush: its start-up, its settings and the built-ins that
// choose the object, apply the brush at a point, at the face nearest to a
// point or under a screen position.
//
// Working storage on the sculpted object: the u coordinate of each face's
// first corner keeps the face's reference perimeter (-1 not measured yet),
// the face tags mark faces, the vertex flag words (Sel) mark the vertices
// outside the brush, the lightmap coordinates (Map2) receive each vertex's
// place in the brush plane in brush radii; the cached radius (Radius) is
// kept equal to the brush's measure of it. Lengths and distances come from
// the refined reciprocal-root estimate (RefinedLength).
//
// Calls before "brushSet" (no object) do nothing and answer 0; object and
// face numbers pass a range check against their tables.
#include "builtins/builtins_brush.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "builtins/scene_script_state.h"
#include "script/script_types.h"

#include <cstdlib>

float ScaleBrushMania = 0.4f;
float ForceBrushMania = 0.02f;
int32_t BRUSH_OBJECT_IN_PROCESS = -1;
float RadiusBrushMania_sc = -1.0f;
float *LengthBrushMania_sc = nullptr;
int32_t LengthBrushMania_count = 0;
int32_t FACEBrushApply2D = -1;
CVector PointerBrushApply2D = {0.0f, 0.0f, 0.0f};
int32_t SHOW_POINTER_BRUSH = 0;

namespace {

void FreeLengths() {
    free(LengthBrushMania_sc);
    LengthBrushMania_sc = nullptr;
    LengthBrushMania_count = 0;
}

// Added object n of the scene in use with sound faces and face pointers.
CObject3D *Brushed(int n) {
    WOX *w = SceneInUse();
    if (n < 0 || n >= w->nbAddedObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    CObject3D *o = w->addedObjects[n];
    if (!MeshIndicesValid(o)) return nullptr;
    o->SetFaces();
    return o;
}

float Perimeter(const CObject3D *o, const CFace &f) {
    const CVector &a = o->Vertices[f.i0].Stok, &b = o->Vertices[f.i1].Stok, &c = o->Vertices[f.i2].Stok;
    return RefinedLength(b - a) + RefinedLength(c - b) + RefinedLength(a - c);
}

void Cross(const CVector &p) {
    const CVector axes[3] = {MakeVector(20, 0, 0), MakeVector(0, 20, 0), MakeVector(0, 0, 20)};
    for (const CVector &a : axes) Render.Line(p - a, p + a, 0.0f, 0.0f, 1.0f);
}

// Steps 1 to 9 of an application (a brush that misses every face stops
// after marking the vertices and faces).
void Push(int obj, CObject3D *o, int face, const CVector &p) {
    WOX *w = SceneInUse();
    o->Calculate();
    float R;
    if (LengthBrushMania_sc && LengthBrushMania_count == o->nFaces) {
        R = RadiusBrushMania_sc;
    } else {
        FreeLengths();
        LengthBrushMania_sc = (float *)malloc(sizeof(float) * (size_t)(o->nFaces > 0 ? o->nFaces : 1));
        if (!LengthBrushMania_sc) return;
        LengthBrushMania_count = o->nFaces;
        for (int i = 0; i < o->nFaces; i++) {
            const float ref = o->Faces[i].MapCorner[0].x;
            LengthBrushMania_sc[i] = ref >= 0.0f ? ref : Perimeter(o, o->Faces[i]);
        }
        // A radius the buffer build reset is measured again.
        if (!(o->Radius >= 0.0f)) o->Radius = o->CalculateRadius();
        RadiusBrushMania_sc = R = o->Radius;
    }
    // The brush plane: perpendicular to the face's world normal, as the
    // offsets from the brush point are world offsets.
    CVector U, V;
    U.Base(o->Faces[face].NormCalc, 0);
    V.Base(o->Faces[face].NormCalc, 1);
    const float r = ScaleBrushMania * R;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        const CVector d = p - v.Calc;
        v.Sel = (d | d) > r * r ? 1 : 0;
        // A brush of radius 0 puts every vertex at the brush point.
        if (r != 0.0f) v.Map2.Init((U | d) / r, (V | d) / r);
        else v.Map2.Init(0.0f, 0.0f);
    }
    bool missed = true;
    for (int i = 0; i < o->nFaces; i++) {
        CFace &f = o->Faces[i];
        f.Tag = o->Vertices[f.i0].Sel == 1 && o->Vertices[f.i1].Sel == 1 && o->Vertices[f.i2].Sel == 1;
        if (!f.Tag) missed = false;
    }
    if (missed) return;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        if (v.Sel != 0) continue;
        float l = RefinedLengthFromSquare(v.Map2.x * v.Map2.x + v.Map2.y * v.Map2.y);
        if (l > 1.0f) l = 1.0f;
        v.Stok += v.Norm * (ForceBrushMania * (1.0f - l));
    }
    bool split = false;
    for (int i = 0; i < o->nFaces; i++) {
        CFace &f = o->Faces[i];
        f.Tag = 0;
        const float P = Perimeter(o, f);
        if (P > SMALLF3 && P > 1.5f * LengthBrushMania_sc[i]) {
            f.Tag = 1;
            split = true;
        }
        f.MapCorner[0].x = LengthBrushMania_sc[i];
    }
    CObject3D *now = o;
    if (split) {
        FreeLengths();
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 0;
        for (int i = 0; i < o->nFaces; i++) {
            const CFace &f = o->Faces[i];
            if (f.Tag) o->Vertices[f.i0].Sel = o->Vertices[f.i1].Sel = o->Vertices[f.i2].Sel = 1;
        }
        if (CObject3D *fresh = o->SplitEdges2()) {
            ReplaceAddedMesh(w, obj, fresh);
            now = fresh;
        }
    }
    now->SetFaces();
    now->CalculateNormals(-1);
    now->Modified = 1;
    const float R2 = now->CalculateRadius();
    if (R2 > 0.0f) ScaleBrushMania = ScaleBrushMania * RadiusBrushMania_sc / R2;
    RadiusBrushMania_sc = now->Radius = R2;
}

// The screen pick on the brush object: 1 with the nearest face turned
// towards the eye hit under screen position (x, y) in fractions of the
// render size, its point and face stored.
int Pick(float x, float y, bool apply) {
    CObject3D *o = Brushed(BRUSH_OBJECT_IN_PROCESS);
    if (!o) return 0;
    o->Calculate();
    const CVector q = Render.PickVecteur(x * (float)RENDERX, y * (float)RENDERY, RENDERX, RENDERY);
    const CVector d = q - Camera;
    const float dd = d | d;
    if (!(dd > 0.0f) || o->nFaces <= 0) return 0;
    const float t = ((o->Coo - Camera) | d) / dd;
    if (!(RefinedLength(o->Coo - (Camera + d * t)) < o->CalculateRadius())) return 0;
    WOX *w = SceneInUse();
    const CVector E = Camera + d * 1000.0f;
    float best = 50000.0f;
    int face = -1;
    CVector at = MakeVector(0, 0, 0);
    for (int i = 0; i < o->nFaces; i++) {
        CFace *f = &o->Faces[i];
        if (!((f->NormCalc | d) < 0.0f) || !w->IntersectFace(Camera, E, f)) continue;
        const float h = RefinedLength(w->HitPoint - Camera);
        if (h < best) {
            best = h;
            face = i;
            at = w->HitPoint;
        }
    }
    if (face < 0) return 0;
    PointerBrushApply2D = at;
    FACEBrushApply2D = face;
    if (apply) ApplyBrushMania(BRUSH_OBJECT_IN_PROCESS, face, at);
    return 1;
}

}  // namespace

void INITBRUSHMANIASCRIPTS() {
    ScaleBrushMania = 0.4f;
    ForceBrushMania = 0.02f;
    FreeLengths();
    RadiusBrushMania_sc = -1.0f;
    BRUSH_OBJECT_IN_PROCESS = -1;
}

void ApplyBrushMania(int obj, int face, CVector p) {
    CObject3D *o = Brushed(obj);
    if (o && face >= 0 && face < o->nFaces) Push(obj, o, face, p);
    if (SHOW_POINTER_BRUSH) Cross(p);
}

int script_brush_set(Variable *p) {
    FreeLengths();
    RadiusBrushMania_sc = -1.0f;
    BRUSH_OBJECT_IN_PROCESS = -1;
    CObject3D *o = Brushed(p[0].int_value);
    if (!o) return 0;
    BRUSH_OBJECT_IN_PROCESS = p[0].int_value;
    for (int i = 0; i < o->nFaces; i++) {
        CFace &f = o->Faces[i];
        f.MapCorner[0].x = -1.0f;
        f.Tag = 0;
        f.Tag2 = 0;
    }
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = o->Vertices[i].Index = 0;
    o->Radius = o->CalculateRadius();
    return 0;
}

int script_brush_setforce(Variable *p) {
    ForceBrushMania = p[0].float_value;
    return 0;
}

int script_brush_setscale(Variable *p) {
    ScaleBrushMania = p[0].float_value;
    return 0;
}

float script_brush_force(Variable *) { return ForceBrushMania; }

float script_brush_scale(Variable *) { return ScaleBrushMania; }

int script_brush_enable_pointer(Variable *p) {
    SHOW_POINTER_BRUSH = p[0].int_value;
    return 0;
}

int script_brush_mania(Variable *p) {
    CVector at;
    CObject3D *o = Brushed(BRUSH_OBJECT_IN_PROCESS);
    if (!o || !ArgVector(p[0], &at)) return 0;
    o->Calculate();
    float best = 1e10f;
    int face = -1;
    for (int i = 0; i < o->nFaces; i++) {
        const CFace &f = o->Faces[i];
        const CVector c = (o->Vertices[f.i0].Calc + o->Vertices[f.i1].Calc + o->Vertices[f.i2].Calc) / 3.0f;
        const CVector d = c - at;
        if ((d | d) < best) {
            best = d | d;
            face = i;
        }
    }
    if (face >= 0) ApplyBrushMania(BRUSH_OBJECT_IN_PROCESS, face, at);
    return 0;
}

int script_brush_mania_FACE(Variable *p) {
    CVector at;
    CObject3D *o = Brushed(BRUSH_OBJECT_IN_PROCESS);
    const int face = p[0].int_value;
    if (!o || face < 0 || face >= o->nFaces || !ArgVector(p[1], &at)) return 0;
    o->Calculate();
    PointerBrushApply2D = at;
    FACEBrushApply2D = face;
    ApplyBrushMania(BRUSH_OBJECT_IN_PROCESS, face, at);
    return 0;
}

int script_brush_mania_2d(Variable *p) { return Pick(p[0].float_value, p[1].float_value, true); }

int script_brush_mania_calc_2d(Variable *p) { return Pick(p[0].float_value, p[1].float_value, false); }

int script_brush_mania_pi(Variable *p) {
    SetArgVector(p[0], PointerBrushApply2D);
    return 0;
}

int script_brush_mania_get_FACE(Variable *) { return FACEBrushApply2D; }
