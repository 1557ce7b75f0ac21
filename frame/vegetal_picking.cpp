// Corner brackets of the current plant or object, the drag rectangle of the
// object selection, and the picking of plants under the mouse through box
// meshes built around them.
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "frame/picking.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <cmath>

// The box starts as the plant's position, so it contains that point even without meshes, and takes
// in the meshes of all levels up to the top one. Vertices are scaled by 1.05 about the plant's
// origin before the position is added: one 2 units away counts as 2.1.
void PlantBracketBox(CVegetal *plant, CVector *lo, CVector *hi) {
    *lo = *hi = plant->Position;
    const int top = plant->TopLevel();
    for (int l = 0; l <= top; l++) {
        const CObject3D *m = plant->Meshes[l];
        if (!m) continue;
        for (int k = 0; k < m->nVertices; k++) WidenBox(*lo, *hi, m->Vertices[k].Stok * 1.05f + plant->Position);
    }
}

int BracketTicks(CVector lo, CVector hi, CVector ends[24][2]) {
    CVector e = hi - lo;
    // Tick lengths are the sides divided by the diagonal: sides 2, 4, 4 have diagonal 6 and give
    // about 0.33, 0.67, 0.67. When the diagonal is below 1, ticks are longer than the sides.
    e.Normalise();
    int n = 0;
    // Corner order: x slowest, then z, then y fastest.
    for (int ix = 0; ix < 2; ix++)
        for (int iz = 0; iz < 2; iz++)
            for (int iy = 0; iy < 2; iy++) {
                const CVector c = MakeVector(ix ? hi.x : lo.x, iy ? hi.y : lo.y, iz ? hi.z : lo.z);
                // The sign turns at the high corners so that ticks run inward along the edges.
                // Eight corners with three ticks each fill ends exactly.
                const CVector tx = MakeVector(ix ? -e.x : e.x, 0, 0);
                const CVector ty = MakeVector(0, iy ? -e.y : e.y, 0);
                const CVector tz = MakeVector(0, 0, iz ? -e.z : e.z);
                for (const CVector &t : {tx, ty, tz}) {
                    ends[n][0] = c;
                    ends[n][1] = c + t;
                    n++;
                }
            }
    return n;
}

void CubeEng(CVegetal *plant) {
    if (!plant) return;
    CVector lo, hi, ends[24][2];
    PlantBracketBox(plant, &lo, &hi);
    const int n = BracketTicks(lo, hi, ends);
    Render.SetParams(RS_STAGE0, STAGE_OFF);
    for (int i = 0; i < n; i++) Render.Line(ends[i][0], ends[i][1], 1.0f, 1.0f, 0.0f);
    Render.SetParams(RS_STAGE0, STAGE_ON);
}

void CubeEng(CObject3D *object) {
    if (!object) return;
    CMatrix I;
    I.Id();
    // The corners below are computed in world space, so the world matrix must be identity or the
    // object's placement would apply twice.
    Render.LoadWorldMatrix(I);
    CMatrix R;
    R.Id();
    R.RotationDegre(object->Rot);
    // This overwrites the object's own Box with its world-space bounds, 5% margin included, stored
    // as minimum then maximum for each axis.
    float *B = object->Box;
    B[0] = B[2] = B[4] = 100000.0f;
    B[1] = B[3] = B[5] = -100000.0f;
    for (int k = 0; k < object->nVertices; k++) {
        const CVector p = (object->Vertices[k].Stok * R) * 1.05f + object->Coo;
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            if (c[a] < B[2 * a]) B[2 * a] = c[a];
            if (c[a] > B[2 * a + 1]) B[2 * a + 1] = c[a];
        }
    }
    CVector ends[24][2];
    const int n = BracketTicks(MakeVector(B[0], B[2], B[4]), MakeVector(B[1], B[3], B[5]), ends);
    // Lighting is still off on return; only stage 0 is switched back on.
    Render.SetParams(RS_LIGHTING, LIGHTING_OFF);
    Render.SetParams(RS_STAGE0, STAGE_OFF);
    for (int i = 0; i < n; i++) DrawStrongLine(ends[i][0], ends[i][1], 1.0f, 1.0f, 0.0f);
    Render.SetParams(RS_STAGE0, STAGE_ON);
}

// Corners may come in any order, which makes the quad's width or height negative. Depth is still
// off on return, and DrawSelectedObjectQuad turns it on again.
void DragRectangleOverlay(int x1, int y1, int x2, int y2) {
    C3DAPI &R = Render;
    R.SetParams(RS_DEPTH, DEPTH_OFF);
    R.SetTexture(1023);
    R.SetParams(RS_BLEND, BLEND_ON);
    R.Quad((float)x1, (float)y1, (float)(x2 - x1), (float)(y2 - y1), 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    R.SetParams(RS_BLEND, BLEND_OFF);
    const float X1 = (float)x1, Y1 = (float)y1, X2 = (float)x2, Y2 = (float)y2;
    R.Line(X1, Y1, X2, Y1, 1, 1, 1);
    R.Line(X2, Y1, X2, Y2, 1, 1, 1);
    R.Line(X1, Y2, X2, Y2, 1, 1, 1);
    R.Line(X1, Y1, X1, Y2, 1, 1, 1);
}

void DrawSelectedObjectQuad(int x1, int y1, int x2, int y2) {
    DragRectangleOverlay(x1, y1, x2, y2);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
}

// The caller owns the returned mesh and must Free and delete it, as GetVegetalMouseCloser does.
CObject3D *CubeVegetal(CVegetal *plant) {
    if (!plant) return nullptr;
    CVector lo, hi;
    PlantBracketBox(plant, &lo, &hi);
    const CVector c = (lo + hi) * 0.5f;
    CObject3D *box = new CObject3D();
    // The cube takes half sizes and Coo places it: a box from 2 to 6 along x has centre 4 and half
    // size 2.
    box->Cube(hi.x - c.x, hi.y - c.y, hi.z - c.z);
    box->Coo = c;
    box->Rot.Init(0, 0, 0);
    return box;
}

int GetVegetalMouseCloser() {
    WOX &s = Scene;
    FACE = -1;
    list_seg.Free();
    const CVector d = PickDirection();
    const CVector a = Camera, b = Camera + d * 1000.0f;
    const float dd = DotProduct(d, d);
    float best = 50000.0f;
    int result = -1;
    // A zero or NaN direction has no line to test; FACE and list_seg are already reset by then.
    if (!(dd > 0.0f)) return -1;
    for (int i = 0; i < s.nVegetals && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *box = CubeVegetal(s.Vegetals[i][0]);
        if (!box) continue;
        box->Calculate();
        const CVector r = box->Coo - Camera;
        // A cheap rejection before the face tests: removing the part of r along d leaves the
        // distance from the box centre to the view line. The line also runs behind the camera, but
        // the segment from a to b used below does not.
        if ((r - d * (DotProduct(r, d) / dd)).Norme() < box->CalculateRadius()) {
            for (int f = 0; f < box->nFaces; f++) {
                CFace *F = &box->Faces[f];
                // Only faces turned towards the viewer count. A box is convex, so the line enters
                // through one of them and the loop can stop at the first hit.
                if (!(DotProduct(F->NormCalc, d) < 0.0f) || !s.IntersectFace(a, b, F)) continue;
                // Each plant hit adds a segment, not just the nearest one.
                list_seg.Add(PickSegment{s.HitPoint, Camera});
                const float dist = (s.HitPoint - Camera).Norme();
                if (dist < best) {
                    FACE = f;
                    // Pointer moves only for hits on upright sides. A nearer hit on the top or
                    // bottom still changes FACE and the result but leaves Pointer where it was.
                    if (std::fabs(F->NormCalc.y) < 0.1f) Pointer = s.HitPoint;
                    best = dist;
                    result = i;
                }
                break;
            }
        }
        box->Free();
        delete box;
    }
    return result;
}
