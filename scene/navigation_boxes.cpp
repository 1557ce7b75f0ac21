// Navigation boxes: one upright box per chosen object, inset by a tenth of
// the object's oriented box on every side, appended as an added object
// (see scene/housekeeping.h).
#include "scene/housekeeping.h"

#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "scene/edit_selection.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdio>

namespace {

// Builds a box around an object's geometry and stores it as a new added object. NavigationMeshes
// picks the sources, either the flagged objects or the current one, and calls NavMesh for each.
// NavMesh goes on only if some face has an nT other than t and three valid vertex indices, then
// takes the oriented box from CPOBGenerator, shrinks it and bakes its placement into the vertices.
// Each exit of NavMesh returns the current number of added objects, so an unchanged number means
// that no box was made.
bool UsableFace(const CObject3D *o, const CFace &f, int t) {
    return f.nT != t && f.i0 >= 0 && f.i1 >= 0 && f.i2 >= 0 && f.i0 < o->nVertices && f.i1 < o->nVertices &&
           f.i2 < o->nVertices;
}

}  // namespace

int NavMesh(int fromAdded, int i, int t) {
    WOX *w = &Scene;
    const int count = fromAdded ? w->nbAddedObjects : w->nbObjects;
    if (i < 0 || i >= count || w->nbAddedObjects >= WOX_MAX_OBJECTS) return w->nbAddedObjects;
    CObject3D *source = fromAdded ? w->addedObjects[i] : w->objects[i];
    if (!source) return w->nbAddedObjects;
    // An impostor shows another added object's geometry at its own place.
    CObject3D *geometry = source;
    const int j = fromAdded ? source->ImpostorIndex : -1;
    if (j >= 0 && j != i && j < w->nbAddedObjects && w->addedObjects[j]) {
        geometry = w->addedObjects[j];
        CMatrix rot, place;
        rot.Id();
        rot.RotationDegre(source->Rot.x, source->Rot.y, source->Rot.z);
        place = rot;
        place.Translation(source->Coo.x, source->Coo.y, source->Coo.z);
        geometry->Calculate(&place, &rot);
    } else {
        source->Calculate();
    }
    bool usable = false;
    for (int f = 0; f < geometry->nFaces && !usable; f++) usable = UsableFace(geometry, geometry->Faces[f], t);
    if (!usable) return w->nbAddedObjects;

    CPOBGenerator gen;
    CPOB *pob = gen.POBFromEvictNT(geometry, t);
    if (!pob) return w->nbAddedObjects;
    float lo[3], hi[3];
    for (int k = 0; k < 3; k++) {
        // An extent from -5 to 5 gives s = 1 and a box from -4 to 4, which is 80 percent of the
        // size.
        const float s = (pob->Max[k] - pob->Min[k]) * 0.1f;
        lo[k] = pob->Min[k] + s;
        hi[k] = pob->Max[k] - s;
    }
    CObject3D *box = new CObject3D;
    box->CubeWorld(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    box->Coo = pob->Center;
    float a = pob->AxisX.z;
    // Written as a negated comparison so that a NaN also becomes -1. The clamp keeps asin in its
    // domain: 0.5 gives 30 degrees about y, -1 gives -90.
    if (!(a >= -1.0f)) a = -1.0f;
    if (a > 1.0f) a = 1.0f;
    box->Rot.Init(0.0f, std::asin(a) * 57.295776f, 0.0f);
    delete pob;

    geometry->Modified = 1;
    box->SetTexture(1023);
    box->Modified = 1;
    box->Calculate();
    // Re-bases the box on the geometry's origin without moving it. Calculate has already applied
    // Coo and Rot, so with Calc.x = 12 and g.x = 10 the stored x is 2, and the new Coo adds the 10
    // back. Rot must then be zero, or the turn would be applied twice.
    const CVector g = geometry->Coo;
    for (int v = 0; v < box->nVertices; v++) {
        box->Vertices[v].Stok = box->Vertices[v].Calc - g;
        box->Vertices[v].Norm = box->Vertices[v].NormCalc;
    }
    for (int f = 0; f < box->nFaces; f++) {
        box->Faces[f].Norm = box->Faces[f].NormCalc;
        box->Faces[f].Ref = 1;
    }
    box->Coo = g;
    box->Rot.Init(0, 0, 0);
    snprintf(box->Name, sizeof(box->Name), fromAdded ? "NAVADD%d" : "NAV%d", i);
    const int n = w->nbAddedObjects;
    w->addedObjects[n] = box;
    box->Group = w->SceneID;
    resetobjecttags(box);
    box->Env = 2;
    w->nbAddedObjects++;
    return w->nbAddedObjects;
}

int NavigationMeshes(int t) {
    WOX *w = &Scene;
    const int added = TOGGLE_ADDED ? 1 : 0;
    // Counted afresh at each use, since in added mode every new box raises the number.
    auto count = [w, added]() { return added ? w->nbAddedObjects : w->nbObjects; };
    if (TOGGLE_SELECTION) {
        for (int i = 0; i < count() && i < SCENE_SELECTION_FLAGS; i++)
            if (WorldObjectSelected[i]) NavMesh(added, i, t);
        return count();
    }
    const int c = w->firstSelectedWorldObject;
    if (c >= 0 && c < count()) return NavMesh(added, c, t);
    POK_NOTHING();
    return count();
}
