// Skeleton editing services: the bone segments of a skeleton in the pose of
// its palette, joint markers (screen-space circles), joint picking, vertex
// to bone assignment and its clean-up, the rough box of every bone, and the
// conversion of a mesh into a hanging cloth.
//
// Skeletons come from scene files: node ids outside the palette use the
// identity, the walk stops at SKELETON_MAX_BONES levels, and bone numbers
// of 32 or more are left out of the neighbour counts.
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Callers multiply a rest pivot by the result, so a joint whose id has no matrix stays at its rest
// position and nothing beyond the nMatrices entries is read.
CMatrix PaletteOf(const CTree *tree, int id) {
    CMatrix m;
    m.Id();
    if (tree && tree->Palette && id >= 0 && id < tree->nMatrices) m = tree->Palette[id];
    return m;
}

}  // namespace

// One index runs over both tables: WOX_BONE_SEGMENTS itself is entry 0 of MoreBoneSegments. The
// fixed table is tested against its capacity, not against nBoneSegments, so callers keep i below
// nBoneSegments. A pointer into the growing table holds only until the next append.
BoneSegment *WOX::BoneSegmentAt(int i) {
    if (i < 0) return nullptr;
    if (i < WOX_BONE_SEGMENTS) return &BoneSegments[i];
    const int extra = i - WOX_BONE_SEGMENTS;
    return extra < (int)MoreBoneSegments.size() ? &MoreBoneSegments[(size_t)extra] : nullptr;
}

// Appends one record; past the fixed table the records go on in a table
// that grows with them.
static void AppendSegment(WOX *w, const CVector &start, const CVector &end, int node, int child, float children) {
    BoneSegment s;
    s.start = start;
    s.end = end;
    s.node = (int16_t)node;
    s.child = (int16_t)child;
    s.childCount = children;
    // The slot comes from nBoneSegments while the growing table uses push_back, so the two agree
    // only if the count and that table are reset together, as CalcSegmentsNode does.
    const int i = w->nBoneSegments;
    if (i < WOX_BONE_SEGMENTS)
        w->BoneSegments[i] = s;
    else
        w->MoreBoneSegments.push_back(s);
    w->nBoneSegments = i + 1;
}

// Appends all of a node's own records before those of its descendants, so a parent's joint
// precedes its children's in the list. A flag of 1 marks the root met again through a child link:
// its segments are added once more, without links to itself, and the walk goes no deeper there.
static void Segments(WOX *w, CTree *tree, CNode *node, int flag, int level) {
    if (!node || level > SKELETON_MAX_BONES) return;
    const CMatrix M = PaletteOf(tree, node->Id);
    const CVector S = node->Pivot * M;
    const int nc = node->nChildren < 0 ? 0 : (node->nChildren > SKELETON_MAX_CHILDREN ? SKELETON_MAX_CHILDREN : node->nChildren);
    for (int c = 0; c < nc; c++) {
        CNode *C = node->Children[c];
        if (!C || (flag != 0 && C == tree->Root)) continue;
        // The child's pivot goes through this node's matrix, not the child's own, so the segment
        // ends where this bone carries the joint, before the child's own translation is added.
        const CVector E = C->Pivot * M;
        AppendSegment(w, S, E, node->Id, C->Id, (float)node->nChildren);
        // The tip record has no length and names the parent, with -1 as child. The leaf still adds
        // its own record when the walk reaches it.
        if (w->TipSwitch && C->nChildren <= 0) AppendSegment(w, E, E, node->Id, -1, 1.0f);
    }
    if (nc == 0) AppendSegment(w, S, S, node->Id, -1, 1.0f);
    if (flag == 1 && node == tree->Root) return;
    for (int c = 0; c < nc; c++) {
        CNode *C = node->Children[c];
        if (!C) continue;
        if (C == tree->Root) {
            if (flag == 0) Segments(w, tree, C, 1, level + 1);
        } else {
            Segments(w, tree, C, 0, level + 1);
        }
    }
}

void WOX::CalcSegmentsNode(CTree *tree, CNode *node, CMatrix m) { CalcSegmentsNode(tree, node, m, 0); }

// The matrix is not used: segments stay in the object's space and callers place them. Only a call
// on the root with flag 0 refreshes the palette and restarts the list; a call on another node
// appends to the list with the palette as it stands.
void WOX::CalcSegmentsNode(CTree *tree, CNode *node, CMatrix, int flag) {
    if (!tree || !node) return;
    if (flag == 0 && node == tree->Root) {
        // With NodeDisplay set, the matrices kept with the stored block replace the palette;
        // otherwise the palette is computed from the current pose.
        if (NodeDisplay) {
            int n = 0;
            tree->GetNbEntries(tree->Root, &n);
            if (tree->Palette && tree->Matrices)
                for (int i = 0; i < n && i < tree->nMatrices; i++) tree->Palette[i] = tree->Matrices[i];
        } else {
            tree->MatrixPalette();
        }
        nBoneSegments = 0;
        MoreBoneSegments.clear();
    }
    Segments(this, tree, node, flag, 0);
}

// Draws one circle per record, so a joint with three children gets three at the same place.
// DrawCircle applies the world matrix held by API, which must therefore be set for this object
// beforehand.
int WOX::AfficheTreeNodes(CTree *tree, CMatrix m) {
    NodeDisplay = 0;
    TipSwitch = 0;
    if (!tree || !tree->Root) return 0;
    CalcSegmentsNode(tree, tree->Root, m, 0);
    for (int i = 0; i < nBoneSegments; i++) DrawCircle(BoneSegmentAt(i)->start, NodeDisplaySize * 0.5f, 1, 1, 0, 0);
    return 0;
}

void WOX::DrawCircle(CVector p, float radius, float r, float g, float b) { DrawCircle(p, radius, r, g, b, 0.0f); }

// Projects the centre once and draws the circle flat in screen space, so it faces the viewer
// whatever the object's rotation.
void WOX::DrawCircle(CVector p, float radius, float r, float g, float b, float offset) {
    if (!API) return;
    C3DAPIBASE *api = API;
    CVector4 v;
    v.Init(p);
    const CVector4 q = Homogeneous(Homogeneous(v, api->worldMatrix), api->viewMatrix);
    const CVector4 s = Homogeneous(Homogeneous(q, api->projectionMatrixGL), api->screenMatrix);
    const float d = q.z;
    // A centre at or behind the eye draws nothing, which also keeps the division by d valid. The
    // render states at the end are set either way.
    if (d > 0.0f) {
        // Perspective size: radius 0.5 with focal 800 at depth 10 gives 40 on screen.
        const float a = radius * api->focal / d;
        // The offset changes only the depth used for drawing: centre and size still come from d,
        // so a positive offset brings the circle nearer without moving or enlarging it.
        CVector4 back;
        back.Init(q.x, q.y, d - offset, 1.0f);
        const float z = Homogeneous(Homogeneous(back, api->projectionMatrixGL), api->screenMatrix).z;
        api->SetParams(RS_CULL, CULL_OFF);
        api->SetParams(RS_BLEND, BLEND_OFF);
        api->SetParams(RS_STAGE0, STAGE_OFF);
        api->SetParams(RS_STAGE1, STAGE_OFF);
        const float width = api->windowWidth > 0 ? (float)api->windowWidth : 1.0f;
        const float ratio = a / width;
        // A ratio that is not a finite positive number draws the smallest
        // circle.
        const float root = ratio > 0.0f && ratio < 1e30f ? FastLengthFromSquare(ratio) : 0.0f;
        // A point nearly at the eye's depth has a radius without bound: past
        // 4,096 segments (a circle some 16,000 screen widths across) the
        // count stops rather than the frame.
        const float kf = 32.0f * root;
        // The comparison comes before the cast because a float too large for int has no defined
        // conversion.
        const int k = kf < 4096.0f ? (int)kf : 4096;
        if (k >= -15) {
            // Between 16 and 4,096 segments, growing with the root of the relative size: a ratio
            // of 0.0625 has a root near 0.25, hence about 8 + 16 = 24.
            const int n = k + 16 > 4096 ? 4096 : k + 16;
            const float step = 1.0f / (float)n;
            auto point = [&](int i, float *x, float *y) {
                // At i = n the angle is a full turn, so the last segment closes on the first
                // point.
                const float angle = (float)(2 * i) * 3.1415927f * step;
                *x = s.x + a * cosf(angle);
                *y = s.y + a * sinf(angle);
            };
            // The black outline starts a little behind the ring (lines
            // store depth as 0.5 - 0.5 z: a larger z is nearer), so the
            // ring drawn over it at depth z wins the depth test; started in
            // front, the outline would hide the ring it surrounds.
            static const float shifts[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto &sh : shifts)
                for (int i = 0; i < n; i++) {
                    float x1, y1, x2, y2;
                    point(i, &x1, &y1);
                    point(i + 1, &x2, &y2);
                    api->Line(x1 + sh[0], y1 + sh[1], z - SMALLF, 1, x2 + sh[0], y2 + sh[1], z, 1, 0, 0, 0);
                }
            for (int i = 0; i < n; i++) {
                float x1, y1, x2, y2;
                point(i, &x1, &y1);
                point(i + 1, &x2, &y2);
                api->Line(x1, y1, z, 1, x2, y2, z, 1, r, g, b);
            }
        }
    }
    // These are fixed values, not the ones in force before the call.
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_BLEND, BLEND_OFF);
    api->SetParams(RS_STAGE0, STAGE_ON);
}

// Returns the id of the joint under (x, y), or -1. The first hit in list order wins, not the
// nearest to the eye, so a parent is preferred to its descendants where their cubes overlap on
// screen.
int WOX::SelectNode(CTree *tree, CMatrix m, CVector, CVector, float x, float y, CVector eye, float size) {
    if (!tree || !tree->Root) return -1;
    CObject3D cube;
    const float s = NodeDisplaySize * size;
    cube.Cube(s, s, s);
    TipSwitch = 0;
    NodeDisplay = 0;
    CalcSegmentsNode(tree, tree->Root, m, 0);
    int result = -1;
    for (int i = 0; i < nBoneSegments && result < 0; i++) {
        const BoneSegment *b = BoneSegmentAt(i);
        CMatrix W;
        W.Id();
        W.Translation(b->start.x, b->start.y, b->start.z);
        // Row vectors: the cube moves to the joint in the object's space first, then m places it
        // in the world.
        W = W * m;
        CMatrix N = W;
        N.m[12] = N.m[13] = N.m[14] = 0.0f;
        cube.Calculate(&W, &N);
        if (GetObject(&cube, x, y, eye)) result = b->node;
    }
    cube.Free();
    return result;
}

// Projects c on the line through a and b and leaves the foot in SegmentFoot, even when it returns
// false. For a = (0,0,0), b = (10,0,0), c = (4,3,0), t is 0.4 and the foot (4,0,0). The end b is
// excluded (t = 1 gives false), and a and b must differ.
bool WOX::IntSegment(CVector a, CVector b, CVector c) {
    CVector u = b - a;
    u.Normalise();
    const float t = (DotProduct(u, a) - DotProduct(u, c)) / (DotProduct(u, a) - DotProduct(u, b));
    SegmentFoot = a + (b - a) * t;
    return t >= 0.0f && t < 1.0f;
}

// Binds each vertex to its nearest joints, comparing rest vertices with rest pivots, so the
// current pose has no influence. Earlier bone numbers and the first three weights are overwritten.
void WOX::AffectationWeights2(CObject3D *obj, CTree *tree, CMatrix) {
    if (!obj || !tree || !tree->Root) return;
    int n = 0;
    tree->GetNbEntries(tree->Root, &n);
    if (n > WOX_MAX_NODES) n = WOX_MAX_NODES;
    if (n <= 0) return;
    CVector joints[WOX_MAX_NODES];
    for (int j = 0; j < n; j++) {
        CNode *node = nullptr;
        tree->GetNodeById(tree->Root, &node, j);
        joints[j] = node ? node->Pivot : MakeVector(0, 0, 0);
    }
    for (int v = 0; v < obj->nVertices; v++) {
        CVertex &V = obj->Vertices[v];
        float d[WOX_MAX_NODES];
        int label[WOX_MAX_NODES];
        label[0] = 0;  // n >= 1: set below as well; the compiler cannot tell
        for (int j = 0; j < n; j++) {
            d[j] = (V.Stok - joints[j]).Norme();
            label[j] = j;
        }
        // Distances and labels are swapped together, so the labels end in order of distance: 5, 2,
        // 9 for joints 0, 1, 2 gives labels 1, 0, 2.
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (d[j] < d[i]) {
                    std::swap(d[i], d[j]);
                    std::swap(label[i], label[j]);
                }
        // With fewer than three joints the missing places take the nearest.
        V.Bones[0] = (uint8_t)label[0];
        V.Bones[1] = (uint8_t)label[n > 1 ? 1 : 0];
        V.Bones[2] = (uint8_t)label[n > 2 ? 2 : 0];
        V.Bones[3] = 0;
        V.Weights[0] = 0.6f;
        V.Weights[1] = 0.3f;
        // The third bone is recorded but has no influence until something gives it a weight.
        V.Weights[2] = 0.0f;
    }
}

// Smooths the first bone of each vertex by a vote of its neighbours; the other bones and the
// weights stay. Changes are made in place, so later vertices vote with the corrected values and
// the result depends on vertex order. After a true return another pass may find more to change.
bool WOX::Fix_bugs(CObject3D *obj) {
    if (!obj || obj->nVertices <= 0) return false;
    const int nv = obj->nVertices;
    // Distinct neighbours of every vertex, in the order the face edges give
    // them.
    std::vector<std::vector<int>> around((size_t)nv);
    auto link = [&](int a, int b) {
        if (a < 0 || b < 0 || a >= nv || b >= nv || a == b) return;
        std::vector<int> &l = around[(size_t)a];
        // An edge shared by two faces must give one vote, not two, hence the search before adding.
        if (std::find(l.begin(), l.end(), b) == l.end()) l.push_back(b);
        std::vector<int> &m = around[(size_t)b];
        if (std::find(m.begin(), m.end(), a) == m.end()) m.push_back(a);
    };
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &F = obj->Faces[f];
        link(F.i0, F.i1);
        link(F.i1, F.i2);
        link(F.i2, F.i0);
    }
    bool changed = false;
    for (int v = 0; v < nv; v++) {
        int count[32] = {}, bone[32];
        for (int i = 0; i < 32; i++) bone[i] = i;
        const std::vector<int> &l = around[(size_t)v];
        for (size_t i = 0; i < l.size() && i < 128; i++) {
            const int b = obj->Vertices[l[i]].Bones[0];
            if (b < 32) count[b]++;
        }
        // Only a strictly larger count moves forward, so on a tie for first place the lowest bone
        // number wins.
        for (int i = 0; i < 32; i++)
            for (int j = i + 1; j < 32; j++)
                if (count[j] > count[i]) {
                    std::swap(count[i], count[j]);
                    std::swap(bone[i], bone[j]);
                }
        // At least three neighbours must agree. With three on bone 2 and one on bone 5, a vertex
        // on bone 5 moves to 2; with only two on bone 2 it stays.
        if (bone[0] != obj->Vertices[v].Bones[0] && count[0] >= 3) {
            obj->Vertices[v].Bones[0] = (uint8_t)bone[0];
            changed = true;
        }
    }
    return changed;
}

// Needs a current palette: joints go through it and then m, and are compared with the Calc
// positions that Calculate refreshes.
void WOX::CalcApproxCubes(CTree *tree, CMatrix m, CObject3D *obj, float scale) {
    if (!tree || !tree->Root || !obj) return;
    obj->Calculate();
    int n = 0;
    tree->GetNbEntries(tree->Root, &n);
    for (int i = 0; i < n; i++) {
        CNode *N = nullptr;
        tree->GetNodeById(tree->Root, &N, i);
        if (!N) continue;
        // Only the first two bones count, the ones AffectationWeights2 gives a weight.
        auto belongs = [&](const CVertex &V) { return V.Bones[0] == i || V.Bones[1] == i; };
        if (N->nChildren == 1 && N->Children[0]) {
            CNode *C = N->Children[0];
            const CVector A = (N->Pivot * PaletteOf(tree, i)) * m;
            const CVector B = (C->Pivot * PaletteOf(tree, C->Id)) * m;
            const CVector D = B - A;
            float radius = 0.0f;
            for (int v = 0; v < obj->nVertices; v++) {
                const CVertex &V = obj->Vertices[v];
                if (!belongs(V)) continue;
                // Called for SegmentFoot alone; the result is ignored, so a foot beyond either end
                // still measures the distance to the bone's line.
                IntSegment(A, B, V.Calc);
                // Only vertices nearer the child joint than this one widen the radius, which keeps
                // the flesh around the bone's start out of it.
                if ((V.Calc - B).Norme() < (V.Calc - A).Norme()) {
                    const float r = (SegmentFoot - V.Calc).Norme();
                    if (r > radius) radius = r;
                }
            }
            CVector axis = D;
            axis.Normalise();
            N->Axis = axis;
            N->Length = D.Norme();
            for (float &s : N->Sizes) s = radius * scale;
        } else {
            // With no child or several there is no single direction, so the box follows the axes
            // and holds the largest distances from the joint: offsets up to 2, 5 and 1 in x, y and
            // z give Sizes 2, 1, 2, 1 and Length 5.
            const CVector A = (N->Pivot * PaletteOf(tree, i)) * m;
            float s1 = 0, s2 = 0, length = 0;
            for (int v = 0; v < obj->nVertices; v++) {
                const CVertex &V = obj->Vertices[v];
                if (!belongs(V)) continue;
                const CVector R = A - V.Calc;
                s1 = std::max(s1, std::fabs(R.x));
                s2 = std::max(s2, std::fabs(R.z));
                length = std::max(length, std::fabs(R.y));
            }
            N->Sizes[0] = N->Sizes[2] = s1;
            N->Sizes[1] = N->Sizes[3] = s2;
            N->Length = length;
            N->Axis.Init(0, 1, 0);
        }
    }
}

void WOX::MakeObjectDoingLikeClothe(CObject3D *obj) {
    if (!obj) return;
    obj->Env = 3;
    obj->Layer = 0;
    obj->Calculate();
    const float r = obj->CalculateRadius();
    // A starting value for the minimum, which the loop lowers to the smallest Calc.y.
    float lowest = 3.0f * r + obj->Coo.y;
    for (int i = 0; i < obj->nVertices; i++) lowest = std::min(lowest, obj->Vertices[i].Calc.y);

    // The radius the cloth keeps is the one about its own centre.
    if (CObject3D *copy = obj->Duplicate2()) {
        copy->Centered();
        const float centred = copy->CalculateRadius();
        copy->Free();
        delete copy;
        obj->Radius = centred;
    }

    CMatrix R;
    R.Id();
    R.RotationDegre(obj->Rot);
    for (int i = 0; i < obj->nVertices; i++) {
        CVertex &v = obj->Vertices[i];
        // Marks the band within a tenth of the radius above the smallest y. With r = 10 and lowest
        // = -8, a vertex at -7.5 gets Index 1 and Mass 0.5, one at -3 gets 0 and 5. Both values
        // need Calc, so it is cleared last.
        v.Index = lowest + 0.1f * r > v.Calc.y ? 1 : 0;
        // Placed takes the vertex before the rotation is worked into Stok, so this order matters.
        v.Placed = v.Stok;
        v.Stok = v.Stok * R;
        v.Mass = v.Calc.y - lowest;
        v.Calc.Init(0.0f, 0.0f, 0.0f);
    }

    // A second conversion starts the cloth over. The simulation adds to the
    // velocities, so they start at rest rather than unset.
    delete[] obj->ClothSpeed;
    delete[] obj->ClothForce;
    delete obj->ClothEdges;
    const int nv = obj->nVertices > 0 ? obj->nVertices : 1;
    obj->ClothSpeed = new CVector[nv];
    obj->ClothForce = new CVector[nv];
    for (int i = 0; i < nv; i++) {
        obj->ClothSpeed[i].Init(0.0f, 0.0f, 0.0f);
        obj->ClothForce[i].Init(0.0f, 0.0f, 0.0f);
    }

    // One spring per undirected face edge; faces naming vertices the object
    // does not have (a damaged file) add none.
    obj->ClothEdges = new EdgeList;
    obj->ClothEdges->Init(3 * obj->nFaces);
    for (int k = 0; k < obj->nFaces; k++) {
        const CFace &f = obj->Faces[k];
        const int c[3] = {f.i0, f.i1, f.i2};
        bool valid = true;
        for (int n : c) valid = valid && n >= 0 && n < obj->nVertices;
        if (!valid) continue;
        for (int e = 0; e < 3; e++) {
            const int a = c[e], b = c[(e + 1) % 3];
            // AddEdge lengthens the list only for a new edge, so a grown count means slot `before`
            // is the new spring. Its rest length is set once, from the rotated Stok.
            const int before = obj->ClothEdges->nList;
            obj->ClothEdges->AddEdge(a, b);
            if (obj->ClothEdges->nList > before)
                obj->ClothEdges->List[before].length = (obj->Vertices[b].Stok - obj->Vertices[a].Stok).Norme();
        }
    }
    // The rotation is now part of the vertices; keeping the angles would apply it twice.
    obj->Rot.Init(0.0f, 0.0f, 0.0f);
}
