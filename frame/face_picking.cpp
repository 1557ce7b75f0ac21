// Tools on the faces of one mesh, the focused object of Scene: the four
// face pickers, the walk to the nearest upward face, the connected-faces
// tagger behind the edit command "TAGCLOSE" and the highest vertex.
#include "frame/frame_draw.h"
#include "frame/picking.h"
#include "mesh/object3d.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

#include <cmath>
#include <vector>

float distance_light_sol = 0.0f;

namespace {

enum FacePickTable { FACEPICK_WORLD, FACEPICK_ADDED, FACEPICK_TOGGLE };

// One face picker: the table of the focused object, whether list_seg
// receives the hits, and whether an object without faces is refused at
// once.
int PickFocusedFace(FacePickTable table, bool keepSegments, bool refuseEmpty) {
    WOX &s = Scene;
    const CVector d = PickDirection();
    FACE = -1;
    if (keepSegments) list_seg.Free();
    const bool added = table == FACEPICK_ADDED || (table == FACEPICK_TOGGLE && TOGGLE_ADDED != 0);
    const int focus = s.firstSelectedWorldObject;
    const int count = added ? s.nbAddedObjects : s.nbObjects;
    if (focus < 0 || focus >= count || focus >= WOX_MAX_OBJECTS) return -1;
    CObject3D *o = added ? s.addedObjects[focus] : s.objects[focus];
    if (!o || (refuseEmpty && o->nFaces <= 0)) return -1;

    o->Calculate();
    const float dd = DotProduct(d, d);
    if (!(dd > 0.0f)) return -1;
    const CVector r = o->Coo - Camera;
    if (!((r - d * (DotProduct(r, d) / dd)).Norme() < o->CalculateRadius())) return -1;

    float sign;
    if (table == FACEPICK_WORLD)
        sign = o->Env > 0 ? -1.0f : 1.0f;
    else if (added)
        sign = 1.0f;
    else
        sign = o->Env == 0 ? 1.0f : -1.0f;

    const CVector a = Camera, b = Camera + d * 1000.0f;
    float best = 50000.0f;
    int result = -1;
    for (int f = 0; f < o->nFaces; f++) {
        CFace *F = &o->Faces[f];
        if (!(DotProduct(F->NormCalc, d) * sign < 0.0f) || !s.IntersectFace(a, b, F)) continue;
        if (keepSegments) list_seg.Add(PickSegment{s.HitPoint, Camera});
        const float dist = (s.HitPoint - Camera).Norme();
        if (dist < best) {
            FACE = f;
            Pointer = s.HitPoint;
            best = dist;
            result = focus;
        }
    }
    return result;
}

bool FaceLooksUp(CObject3D *o, int f) {
    const CFace &F = o->Faces[f];
    if (!(F.NormCalc.y < -0.2f)) return false;
    if (F.p0) distance_light_sol = std::fabs(DotProduct(F.NormCalc, Pointer - F.p0->Calc));
    return true;
}

}  // namespace

int GetObjectMouseCloserLight() { return PickFocusedFace(FACEPICK_WORLD, true, true); }
int GetObjectAddedMouseCloserLight() { return PickFocusedFace(FACEPICK_ADDED, true, true); }
int GetFaceObjectMouse() { return PickFocusedFace(FACEPICK_TOGGLE, false, false); }
int GetObjectMouseCloserTag() { return PickFocusedFace(FACEPICK_TOGGLE, true, false); }

// Depth first as a recursion over the faces would go (neighbour across 01,
// then 12, then 20, each entered only while still untagged), but on an
// explicit stack so that a large mesh cannot overflow the call stack.
int RecursPositionLight(CObject3D *object, int face) {
    if (!object || object->nFaces <= 0 || face < 0 || face >= object->nFaces) return 0;
    struct Step {
        int next[3];
        int stage;
    };
    std::vector<Step> stack;
    auto enter = [&](int f) {
        object->Faces[f].Tag = 1;
        if (FaceLooksUp(object, f)) return true;
        stack.push_back(Step{{object->Face_01(f), object->Face_12(f), object->Face_20(f)}, 0});
        return false;
    };
    if (enter(face)) return 1;
    while (!stack.empty()) {
        Step &top = stack.back();
        if (top.stage >= 3) {
            stack.pop_back();
            continue;
        }
        const int g = top.next[top.stage++];
        if (g >= 0 && g < object->nFaces && object->Faces[g].Tag == 0 && enter(g)) return 1;
    }
    return 0;
}

void AddLight() {}
void AddLightAdded() {}

float MaxYObj(CObject3D *object) {
    float y = -10000.0f;
    if (!object) return y;
    for (int i = 0; i < object->nVertices; i++)
        if (object->Vertices[i].Stok.y > y) y = object->Vertices[i].Stok.y;
    return y;
}
