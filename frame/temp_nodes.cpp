#include "frame/temp_nodes.h"

#include "mesh/object3d.h"
#include "platform/input.h"
#include "scene/edit_selection.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

namespace {

// The world object `object` of the scene, or null outside its table.
CObject3D *WorldObject(int object) {
    if (object < 0 || object >= Scene.nbObjects || object >= WOX_MAX_OBJECTS) return nullptr;
    return Scene.objects[object];
}

// Entries in use of the object's temporary table (the count clamped to the
// table).
int NodeCount(int object) {
    int n = Scene.WorldObjectKeyCount[object];
    if (n < 0) return 0;
    return n > WOX_MAX_NODES ? WOX_MAX_NODES : n;
}

// Bone bytes 0 and 1 equal to `from` become `to` (its low byte).
void Rebind(CObject3D *o, int from, int to) {
    if (!o || !o->Vertices) return;
    for (int v = 0; v < o->nVertices; v++)
        for (int b = 0; b < 2; b++)
            if (o->Vertices[v].Bones[b] == from) o->Vertices[v].Bones[b] = (uint8_t)to;
}

}  // namespace

int HasChilds(int object) {
    int found = -1;
    int n = Scene.nLinks < WOX_MAX_LINKS ? Scene.nLinks : WOX_MAX_LINKS;
    for (int i = 0; i < n; i++)
        if (Scene.LinkTable[i].parent == object) found = i;
    return found;
}

int TestSelectionTempNode() {
    if (TOGGLE_ADDED) return -1;
    int sel = Scene.firstSelectedWorldObject;
    CObject3D *o = WorldObject(sel);
    if (!o || Scene.skeletons[sel] || NodeCount(sel) == 0) return -1;
    CMatrix M;
    M.Id();
    M.RotationDegre(o->Rot);
    M.Translation(o->Coo);
    int found = -1;
    for (int i = 0; i < NodeCount(sel); i++) {
        CNode *node = Scene.NodeBuffers[sel][i];
        if (!node) continue;
        CVector p = node->Pivot * M;
        if (Scene.TestCubeVect(p, 0.05f * o->Radius, xMouse, yMouse)) found = i;
    }
    return found;
}

CObject3D *FormatIndicesAndWeights(int object) {
    CObject3D *o = WorldObject(object);
    if (!o || !o->Vertices) return o;
    for (int v = 0; v < o->nVertices; v++) {
        CVertex &vx = o->Vertices[v];
        vx.Bones[2] = vx.Bones[3] = 0;
        vx.Weights[2] = vx.Weights[3] = 0.0f;
    }
    return o;
}

void ReplaceNodingIndex(int object, int from, int to) { Rebind(WorldObject(object), from, to); }

void CopyDataNode(CNode *destination, CNode *source) {
    if (!destination || !source || destination == source) return;
    destination->Pivot = source->Pivot;
    destination->SetQuaternion(source->Quaternion);
    destination->Angles = source->Angles;
    destination->Scale = source->Scale;
    destination->Translation = source->Translation;
    for (int k = 0; k < SKELETON_KEYS; k++) {
        destination->QuaternionKeys[k] = source->QuaternionKeys[k];
        destination->AnglesKeys[k] = source->AnglesKeys[k];
        destination->TranslationKeys[k] = source->TranslationKeys[k];
        destination->ScaleKeys[k] = source->ScaleKeys[k];
    }
}

int deleteNode(int object, CNode *node) {
    if (object < 0 || object >= WOX_MAX_OBJECTS || !node) return 0;
    CNode **table = Scene.NodeBuffers[object];
    int n = NodeCount(object);
    int at = -1;
    for (int i = 0; i < n; i++)
        if (table[i] == node) at = i;
    if (n < 1 || at < 0) return 0;
    for (int i = 0; i < n; i++)
        if (table[i] && table[i] != node) table[i]->Del(node);
    if (at < n - 1) {
        // The last entry moves into the freed one: the vertices that named
        // it follow it. Those bound to the deleted node keep `at`, the
        // number of the moved node from now on.
        Rebind(WorldObject(object), n - 1, at);
        delete node;
        table[at] = table[n - 1];
        if (table[at]) table[at]->SetId(at);
    } else {
        delete node;
    }
    table[n - 1] = nullptr;
    Scene.WorldObjectKeyCount[object] = (int16_t)(n - 1);
    return 1;
}

void SetPrev(CNode *node) {
    if (!node) return;
    for (int i = 0; i < node->nChildren && i < SKELETON_MAX_CHILDREN; i++) {
        CNode *c = node->Children[i];
        if (!c || c == node) continue;
        c->Parent = node;
        SetPrev(c);
    }
}

void RecursReplaceNodingNode(int object, int to, CNode *node) {
    if (!node) return;
    Rebind(WorldObject(object), node->Id, to);
    for (int i = 0; i < node->nChildren && i < SKELETON_MAX_CHILDREN; i++) {
        CNode *c = node->Children[i];
        if (!c || c == node) continue;
        RecursReplaceNodingNode(object, to, c);
        c->SetId(-1);
    }
}

void OptimizeNode(int object, CNode *top, CNode *bottom) {
    if (!top || !bottom || object < 0 || object >= WOX_MAX_OBJECTS) return;
    if (NodeCount(object) > 0) SetPrev(Scene.NodeBuffers[object][0]);
    CNode *k = bottom->Parent;
    if (!k) return;
    if (k == top) {
        k = bottom;
    } else {
        // Up the chain: every node passed has exactly one child, up to the
        // child of top. A chain longer than the table is a cycle.
        int steps = 0;
        while (k->Parent != top) {
            if (k->nChildren != 1 || !k->Parent || ++steps > WOX_MAX_NODES) return;
            k = k->Parent;
        }
        if (k->nChildren != 1) return;
    }
    int slot = 0;
    for (int i = 0; i < top->nChildren && i < SKELETON_MAX_CHILDREN; i++)
        if (top->Children[i] == k) slot = i;
    top->Children[slot] = bottom;
    if (top->Id > 0) {
        for (int j = 0; j < SKELETON_KEYS; j++) {
            top->QuaternionKeys[j] = top->QuaternionKeys[j] * k->QuaternionKeys[j];
            top->TranslationKeys[j] = top->TranslationKeys[j] + k->TranslationKeys[j];
        }
    }
    FormatIndicesAndWeights(object);
    // The nodes between bottom and top go; their vertices are bound to top.
    CNode *walk = bottom->Parent;
    int steps = 0;
    while (walk && walk != top && ++steps <= WOX_MAX_NODES) {
        CNode *up = walk->Parent;
        Rebind(WorldObject(object), walk->Id, top->Id & 0xFF);
        deleteNode(object, walk);
        walk = up;
    }
    bottom->Parent = top;
}

int SelectionTempNode() { return 0; }
