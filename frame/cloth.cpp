// The cloth step: skinning of the body and its two depth images, then four
// steps of gravity, hanging, collision, integration and springs, then the
// drawing of the cloth.
#include "frame/cloth.h"

#include "frame/frame_resources.h"
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/software_renderer.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs one call of the cloth simulation on the CPU and then draws the result. The body is skinned
// once and rasterised into slots 0 and 1 of SoftRender, each pixel holding a depth and a face
// number; the steps that follow read these images back to push cloth vertices out of the body. The
// moving state lives in the cloth's own Stok and ClothSpeed, so it carries over from call to call.
// PrepareBody must succeed before Collide may run, and every Springs is followed by a Hang that
// puts the pinned vertices back.
const float kGravity = 0.1962f;
// Scales both the gain in speed and the move. From rest, one step gives a speed of 0.1962 * 0.1 =
// 0.01962 and a move of 0.001962; four free steps add up to (1 + 2 + 3 + 4) * 0.001962 = 0.01962.
const float kTimeFactor = 0.1f;
const float kSpringFactor = 3.0f;

// Turns a direction by the upper 3 x 3 part only, leaving the translation out, because a normal
// must not shift with the bone's position.
CVector ClothRotate(const CVector &v, const CMatrix &m) {
    const float *e = m.m;
    return MakeVector(v.x * e[0] + v.y * e[4] + v.z * e[8], v.x * e[1] + v.y * e[5] + v.z * e[9],
                      v.x * e[2] + v.y * e[6] + v.z * e[10]);
}

// The body's screen: its box in x and y spread over the rasteriser.
struct BodyScreen {
    CVector lo, hi;
    float W, H;
    CVector2 To(const CVector &p) const {
        // Divides by the box's extent, so a body flat in x or y must be refused before this is
        // used. With lo.x = -1, hi.x = 1 and W = 256, x = 0 lands on 128 and x = 1 on 256, one
        // past the last column.
        return MakeVector2((p.x - lo.x) * W / (hi.x - lo.x), (p.y - lo.y) * H / (hi.y - lo.y));
    }
    float BackX(float sx) const { return sx * (hi.x - lo.x) / W + lo.x; }
    float BackY(float sy) const { return sy * (hi.y - lo.y) / H + lo.y; }
};

// The skinned body of the cloth, null without one.
CTree *ClothBodyTree(const CObject3D *cloth, CObject3D **body) {
    WOX &s = Scene;
    const int b = cloth->Layer;
    // Layer is an index into the scene's objects and may be out of date or negative; *body is
    // written only when the object and an active skeleton with a root both exist.
    if (b < 0 || b >= s.nbObjects || b >= WOX_MAX_OBJECTS || !s.objects[b]) return nullptr;
    CTree *tree = s.skeletons[b];
    if (!tree || tree->Active != 1 || !tree->Root) return nullptr;
    *body = s.objects[b];
    return tree;
}

// A bone number outside the palette falls back to matrix 0, so the palette must hold at least one
// matrix before this is called.
const CMatrix &PaletteOf(const CTree *tree, int bone) {
    return tree->Palette[bone >= 0 && bone < tree->nMatrices ? bone : 0];
}

// Skins the body and draws its two depth images; false when the body gives
// no screen (no palette, no extent in x or y, no surfaces).
bool PrepareBody(CObject3D *body, CTree *tree, BodyScreen *screen) {
    tree->MatrixPalette();
    if (!tree->Palette || tree->nMatrices <= 0) return false;
    // The box starts inside out: a body without vertices keeps a negative extent and is refused by
    // the extent test below.
    CVector lo = MakeVector(1000000, 1000000, 1000000), hi = MakeVector(-1000000, -1000000, -1000000);
    for (int i = 0; i < body->nVertices; i++) {
        CVertex &v = body->Vertices[i];
        const CMatrix &B = PaletteOf(tree, v.Bones[0]), &B2 = PaletteOf(tree, v.Bones[1]);
        // Blends the vertex as moved by its two bones. The weights are used as stored, without
        // being normalised, so they need to add up to 1 for the body to keep its size.
        v.Calc = (v.Stok * B) * v.Weights[0] + (v.Stok * B2) * v.Weights[1];
        v.NormCalc = ClothRotate(v.Norm, B) * v.Weights[0] + ClothRotate(v.Norm, B2) * v.Weights[1];
        lo.x = std::min(lo.x, v.Calc.x), lo.y = std::min(lo.y, v.Calc.y), lo.z = std::min(lo.z, v.Calc.z);
        hi.x = std::max(hi.x, v.Calc.x), hi.y = std::max(hi.y, v.Calc.y), hi.z = std::max(hi.z, v.Calc.z);
    }
    for (int k = 0; k < body->nFaces; k++) {
        CFace &F = body->Faces[k];
        if (!F.p0 || !F.p1 || !F.p2) continue;
        CVector n = F.p0->NormCalc + F.p1->NormCalc + F.p2->NormCalc;
        n.Normalise();
        F.NormCalc = -n;
    }

    CSoftwareRenderer &R = SoftRender;
    // Nothing else gives the rasteriser its surfaces: without any, the body
    // images would stay empty and the cloth would never collide.
    bool none = true;
    for (int k = 0; k < SOFTRENDER_SURFACES; k++) none = none && !R.Surfaces[k];
    if (none) {
        R.SetScreen(256, 256);
        R.AddSurface();
        R.AddSurface();
    }
    if (!R.Surfaces[0] || !R.Surfaces[1] || R.Width <= 0 || R.Height <= 0) return false;
    // A body with no extent in x or y has no screen.
    if (!(hi.x - lo.x > 0.0f) || !(hi.y - lo.y > 0.0f) || !std::isfinite(hi.x - lo.x) || !std::isfinite(hi.y - lo.y))
        return false;
    *screen = BodyScreen{lo, hi, (float)R.Width, (float)R.Height};

    for (int pass = 0; pass < 2; pass++) {
        R.SetParams(RS_DEPTH, pass);
        R.SetRenderTarget(pass);
        // The start depths lie on opposite sides, so a pixel the body does not cover reads z0 =
        // 100000 and z1 = -100000. No z fits between them, and Collide finds no contact there.
        R.Clear(0, pass == 0 ? 100000.0f : -100000.0f);
        for (int k = 0; k < body->nFaces; k++) {
            const CFace &F = body->Faces[k];
            if (!F.p0 || !F.p1 || !F.p2) continue;
            const CVector2 s0 = screen->To(F.p0->Calc), s1 = screen->To(F.p1->Calc), s2 = screen->To(F.p2->Calc);
            // The whole face gets one depth, the mean of its corners: z of 1, 2 and 3 gives 2. The
            // face number k is stored with it for Collide to look up the normal.
            const float depth = (F.p0->Calc.z + F.p1->Calc.z + F.p2->Calc.z) * 0.33333334f;
            if (pass == 0)
                R.Flat(s0, s2, s1, k, depth);
            else
                R.Flat(s0, s1, s2, k, depth);
        }
    }
    return true;
}

// The palette matrix of the bone nearest to the pinned vertices (the
// identity without a body or without a pinned vertex); its joint is marked.
CMatrix HangingMatrix(CObject3D *cloth, CTree *tree) {
    CMatrix M;
    M.Id();
    if (!tree || !tree->Palette) return M;
    CVector C = MakeVector(0, 0, 0);
    int pinned = 0;
    for (int i = 0; i < cloth->nVertices; i++)
        if (cloth->Vertices[i].Index == 1) C = C + cloth->Vertices[i].Stok, pinned++;
    if (pinned == 0) return M;
    C = C / (float)pinned;
    int n = 0;
    tree->GetNbEntries(tree->Root, &n);
    // Node numbers index the palette below, so the count is cut to the matrices that exist.
    n = std::min(n, (int)tree->nMatrices);
    float best = 100000000.0f;
    int chosen = -1;
    CVector P{};
    for (int i = 0; i < n; i++) {
        CNode *node = nullptr;
        tree->GetNodeById(tree->Root, &node, i);
        if (!node) continue;
        const CVector Pi = node->Pivot * tree->Palette[i];
        // The distance runs from the posed joint to the mean of the pinned vertices as they stand
        // now. On a tie the lower bone number wins.
        const float d = (Pi - C).Norme();
        if (d < best) best = d, chosen = i, P = Pi;
    }
    if (chosen < 0) return M;
    M = tree->Palette[chosen];
    C3DAPI &R = Render;
    // Depth testing is off while the cross is drawn, so the body around the joint does not hide
    // it.
    R.SetParams(RS_DEPTH, DEPTH_OFF);
    R.Line(P - MakeVector(0.02f, 0, 0), P + MakeVector(0.02f, 0, 0), 0, 1, 1);
    R.Line(P - MakeVector(0, 0.02f, 0), P + MakeVector(0, 0.02f, 0), 0, 1, 1);
    R.Line(P - MakeVector(0, 0, 0.02f), P + MakeVector(0, 0, 0.02f), 0, 1, 1);
    R.SetParams(RS_DEPTH, DEPTH_ON);
    return M;
}

// Starts from Placed each time, not from the last position, so calling it twice in a step moves
// nothing further.
void Hang(CObject3D *cloth, const CMatrix &M) {
    for (int i = 0; i < cloth->nVertices; i++) {
        CVertex &v = cloth->Vertices[i];
        if (v.Index == 1) v.Stok = v.Placed * M;
    }
}

float DepthAt(int slot, int x, int y) {
    // Leaves this slot selected as the render target, which is why Collide selects its own again
    // before reading a face number.
    SoftRender.SetRenderTarget(slot);
    return SoftRender.GetZ(x, y);
}

void Collide(CObject3D *cloth, CObject3D *body, const BodyScreen &screen) {
    CSoftwareRenderer &R = SoftRender;
    for (int k = 0; k < cloth->nFaces; k++) {
        CFace &F = cloth->Faces[k];
        F.nT = 0;
        CVertex *corner[3] = {F.p0, F.p1, F.p2};
        if (!corner[0] || !corner[1] || !corner[2]) continue;
        CVector2 s[3];
        for (int c = 0; c < 3; c++) s[c] = screen.To(corner[c]->Stok);
        const CVector2 e1 = s[1] - s[0], e2 = s[2] - s[0];
        // The sign of the cross product tells which way the cloth face winds on the screen.
        // Corners (0,0), (10,0), (0,10) give +100 and side 0; swapping the last two gives side 1.
        // Side 0 is pushed to the nearest body surface, side 1 to the farthest.
        const int side = e1.x * e2.y - e1.y * e2.x < 0.0f ? 1 : 0;
        for (int c = 0; c < 3; c++) {
            CVertex &V = *corner[c];
            const int index = (int)(&V - cloth->Vertices);
            if (V.Index == 1 || !std::isfinite(s[c].x) || !std::isfinite(s[c].y)) continue;
            // Converting a float beyond the range of int is undefined, so far-off positions are
            // dropped before the cast.
            if (!(std::fabs(s[c].x) < 1.0e9f && std::fabs(s[c].y) < 1.0e9f)) continue;
            const int px = (int)s[c].x, py = (int)s[c].y;
            const float z0 = DepthAt(0, px, py), z1 = DepthAt(1, px, py);
            if (!(z0 < V.Stok.z && V.Stok.z < z1)) continue;
            R.SetRenderTarget(side);
            const int f = R.GetValue(px, py);
            // A normal with |z| below 0.1 is more than about 84 degrees away from the z axis: the
            // body is seen edge-on here, and the face is marked for DrawCloth to paint red.
            if (f >= 0 && f < body->nFaces && std::fabs(body->Faces[f].NormCalc.z) < 0.1f) {
                F.nT = 1;
                if (c != 2) continue;
            }
            V.Stok.z = side == 1 ? z1 : z0;
            V.Stok.x = screen.BackX(s[c].x);
            V.Stok.y = screen.BackY(s[c].y);
            // The stopped vertex starts again from rest, so the integration of this step adds only
            // gravity to it.
            if (index >= 0 && index < cloth->nVertices) cloth->ClothSpeed[index].Init(0, 0, 0);
        }
    }
}

void Springs(CObject3D *cloth, const CMatrix &M) {
    EdgeList *edges = cloth->ClothEdges;
    if (!edges || !edges->List) return;
    CVector *vel = cloth->ClothSpeed;
    // Each correction is written at once and seen by the edges after it; repeating the pass
    // spreads a pull through the mesh.
    for (int pass = 0; pass < 4; pass++)
        for (int e = 0; e < edges->nList; e++) {
            const EdgeListElement &E = edges->List[e];
            if (E.a < 0 || E.a >= cloth->nVertices || E.b < 0 || E.b >= cloth->nVertices) continue;
            CVertex &A = cloth->Vertices[E.a], &B = cloth->Vertices[E.b];
            const float d = (B.Stok - A.Stok).Norme();
            // Written as a negated test so that a distance that is not a number also skips the
            // edge.
            if (!(std::fabs(d - E.length) > SMALLF)) continue;
            const CVector mid = (A.Stok + B.Stok) * 0.5f;
            CVector u = B.Stok - A.Stok;
            u.Normalise();
            const float h = E.length * 0.5f;
            if (A.Index == 1) {
                A.Stok = (A.Stok + A.Placed * M) * 0.5f;
            } else {
                // Goes half way to the place that restores the length. With length 1 and ends at x
                // = 0 and 2, the targets are 0.5 and 1.5, so the ends move to 0.25 and 1.75 and
                // the gap shrinks to 1.5. The move times 3, here 0.75, is added to the speed.
                const CVector P = (A.Stok + mid - u * h) * 0.5f;
                vel[E.a] = vel[E.a] + (P - A.Stok) * kSpringFactor;
                A.Stok = P;
            }
            if (B.Index == 1) {
                B.Stok = (B.Stok + B.Placed * M) * 0.5f;
            } else {
                const CVector P = (B.Stok + mid + u * h) * 0.5f;
                vel[E.b] = vel[E.b] + (P - B.Stok) * kSpringFactor;
                B.Stok = P;
            }
        }
}

void DrawCloth(CObject3D *cloth) {
    C3DAPI &R = Render;
    Mobj.Id();
    Mobj.Translation(cloth->Coo);
    R.LoadWorldMatrix(Mobj);
    R.SetParams(RS_LIGHTING, LIGHTING_OFF);
    R.SetParams(RS_BLEND, BLEND_ON);
    R.SetParams(RS_POLYGON_OFFSET, 8);
    cloth->CalculateNormals(-1);
    for (int k = 0; k < cloth->nFaces; k++) {
        CFace &F = cloth->Faces[k];
        const CVector &n = F.Norm;
        // Light comes mostly along x and is held within 0.3 to 1: a normal of (0, 0, 1) gives 0.5,
        // one of (-1, 0, 0) gives 0.3.
        const float light = std::min(1.0f, std::max(0.3f, n.x + 0.3f * n.y + 0.5f * n.z));
        if (F.nT != 0)
            F.Diffuse.Init(light, 0, 0, 1);
        else
            F.Diffuse.Init(light, light, light, 1);
        R.SetTexture(0);
        if (F.p0 && F.p1 && F.p2) R.Tri_MappingStok(&F);
    }
    R.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
}

}  // namespace

void do_clothing(CObject3D *cloth) {
    if (!cloth || !cloth->Vertices || !cloth->ClothSpeed || !cloth->ClothForce) return;
    Render.SetParams(RS_CULL, CULL_OFF);
    CObject3D *body = nullptr;
    CTree *tree = ClothBodyTree(cloth, &body);
    BodyScreen screen{};
    // One pose serves all four steps. Without a usable body the cloth still moves, but it collides
    // with nothing.
    const bool images = tree && PrepareBody(body, tree, &screen);

    for (int step = 0; step < 4; step++) {
        for (int i = 0; i < cloth->nVertices; i++)
            cloth->ClothForce[i] = cloth->Vertices[i].Index == 1 ? MakeVector(0, 0, 0) : MakeVector(0, kGravity, 0);
        const CMatrix M = HangingMatrix(cloth, tree);
        Hang(cloth, M);
        if (images && cloth->nFaces > 0) Collide(cloth, body, screen);
        for (int i = 0; i < cloth->nVertices; i++) {
            // Speed is updated before position, so the move already uses the new speed.
            cloth->ClothSpeed[i] = cloth->ClothSpeed[i] + cloth->ClothForce[i] * kTimeFactor;
            cloth->Vertices[i].Stok = cloth->Vertices[i].Stok + cloth->ClothSpeed[i] * kTimeFactor;
        }
        Springs(cloth, M);
        Hang(cloth, M);
    }
    DrawCloth(cloth);
}
