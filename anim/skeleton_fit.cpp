// Default skeletons fitted to the current world object of a scene.
#include "scene/skeleton.h"

#include "mesh/object3d.h"
#include "scene/wox.h"

namespace {

void FitDefault(WOX *scene, bool quadruped) {
    if (!scene) return;
    const int i = scene->firstSelectedWorldObject;
    if (i < 0 || i >= scene->nbObjects || i >= WOX_MAX_OBJECTS) return;
    CObject3D *obj = scene->objects[i];
    if (!obj || scene->skeletons[i]) return;
    // The box of the rest positions: the object's own rotation and position
    // do not enter the fit. Without vertices there is no box to fit.
    if (obj->nVertices <= 0 || !obj->Vertices) return;
    // The object's world data is brought up to date as well (the fit itself
    // reads only the rest positions).
    obj->Calculate();
    CVector lo = MakeVector(10000.0f, 10000.0f, 10000.0f);
    CVector hi = MakeVector(-10000.0f, -10000.0f, -10000.0f);
    WidenToVertices(obj, false, lo, hi);
    const CVector O = hi - lo;

    CTree *tree = new CTree;
    if (quadruped) tree->Quadriped();
    else tree->Biped();
    float sx = -100000.0f, sy = -100000.0f, sz = -100000.0f;
    float mx = 100000.0f, my = 100000.0f, mz = 100000.0f;
    tree->GetMax_x(tree->Root, &sx);
    tree->GetMax_y(tree->Root, &sy);
    tree->GetMax_z(tree->Root, &sz);
    tree->GetMin_x(tree->Root, &mx);
    tree->GetMin_y(tree->Root, &my);
    tree->GetMin_z(tree->Root, &mz);
    const CVector S = MakeVector(sx - mx, sy - my, sz - mz);
    if (S.x == 0.0f || S.y == 0.0f || S.z == 0.0f) {
        delete tree;
        return;
    }
    tree->Position = obj->Coo;
    tree->Rotation.Init(0.0f, 0.0f, 0.0f);
    const float depth = quadruped ? 1.0f : 0.125f;
    const float lift = quadruped ? -2.0f / 3.0f : -1.0f / 3.0f;
    tree->Scale(O.x * 0.95f / S.x, O.y * 0.95f / S.y, O.z * 0.95f / S.z * depth);
    tree->Translate(0.0f, O.y * lift, 0.0f);
    scene->skeletons[i] = tree;
}

}  // namespace

void NewBiped(WOX *scene) { FitDefault(scene, false); }
void NewQuadriped(WOX *scene) { FitDefault(scene, true); }
// The edit tools act on the scene in use, which is the main scene whenever
// the command queue runs.
void NewBiped() { NewBiped(ActualScene); }
void NewQuadriped() { NewQuadriped(ActualScene); }
