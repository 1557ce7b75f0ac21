// Rectangle and ellipse selection of vertices, faces and objects of Scene,
// their live drawing variants, the mapping-panel variant and the empty
// lasso entries.
#include "frame/selection.h"

#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "frame/picking.h"
#include "frame/view_interaction.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Turns a dragged screen shape into tags on the vertices and faces of the selected object, or into
// toggled selection flags on whole objects. The common path is to call Calculate on the object,
// project its Calc positions to the screen and test each point against the rectangle or ellipse
// spanned by two corners. Calculate has to run first, because the tests read the Calc and NormCalc
// it refreshes. In the vertex paths that honour FILTER_CULLING, Sel is scratch space for
// visibility, while Tag holds the result. The drawing variants do the same tagging while they
// paint the shape and the markers.
int32_t FILTER_CULLING = 0;
// Screen position of the mapping panel's left and top edges, read by the mapping-panel variant to
// place its viewport and limit the drag rectangle.
float mappereditmania[2] = {0.0f, 0.0f};

namespace {

struct SortedRect {
    float xmin, xmax, ymin, ymax;
};

// Orders the corners so that a drag may run in any direction: (30, 5) to (10, 25) gives x 10 to 30
// and y 5 to 25.
SortedRect Sort(int x1, int y1, int x2, int y2) {
    return SortedRect{(float)std::min(x1, x2), (float)std::max(x1, x2), (float)std::min(y1, y2),
                      (float)std::max(y1, y2)};
}

// Looks the index up in the added or the ordinary object table, as TOGGLE_ADDED says. An index
// that is negative or past the table gives null, and an empty slot may do so too, so callers must
// test the result.
CObject3D *TableObject(int index) {
    WOX &s = Scene;
    const bool added = TOGGLE_ADDED != 0;
    const int count = added ? s.nbAddedObjects : s.nbObjects;
    if (index < 0 || index >= count || index >= WOX_MAX_OBJECTS) return nullptr;
    return added ? s.addedObjects[index] : s.objects[index];
}

// One direction serves the whole object, so the facing tests ignore how the line of sight varies
// across the screen.
CVector ViewDirection() {
    CVector v = Target - Camera;
    v.Normalise();
    return v;
}

// Multiplies the facing test, so an object with Env above 0 counts its faces the other way round.
float KindSign(const CObject3D *o) { return o->Env <= 0 ? 1.0f : -1.0f; }

// World positions, then the vertex flags: 1 for every vertex, or with
// FILTER_CULLING only those of the faces turned toward the camera.
void MarkVisibleVertices(CObject3D *o) {
    o->Calculate();
    if (FILTER_CULLING == 0) {
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 1;
        return;
    }
    // Faces share vertices and the loop below only sets flags, so all are cleared first; a vertex
    // then counts as visible when at least one of its faces does.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 0;
    const CVector v = ViewDirection();
    const float s = KindSign(o);
    for (int f = 0; f < o->nFaces; f++) {
        CFace &F = o->Faces[f];
        // A normal pointing against the view gives a negative product: -0.8 passes with sign 1 and
        // fails with sign -1. Edge-on faces, at exactly 0, are left out.
        if (!(DotProduct(F.NormCalc, v) * s < 0.0f)) continue;
        for (CVertex *p : {F.p0, F.p1, F.p2})
            if (p) p->Sel = 1;
    }
}

using InsideTest = bool (*)(float, float, int, int, int, int);

void TagVertices(int x1, int y1, int x2, int y2, InsideTest inside) {
    CObject3D *o = SelectionCurrentObject();
    if (!o) return;
    MarkVisibleVertices(o);
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        const CVector p = SelectionProject(v.Calc);
        // Every vertex is written, so a new selection replaces the old tags; one inside the shape
        // but hidden gets Sel, which is 0.
        v.Tag = (int16_t)(inside(p.x, p.y, x1, y1, x2, y2) ? v.Sel : 0);
    }
}

void TagFaces(int x1, int y1, int x2, int y2, InsideTest inside) {
    CObject3D *o = SelectionCurrentObject();
    if (!o) return;
    o->Calculate();
    const CVector v = ViewDirection();
    const float s = KindSign(o);
    for (int f = 0; f < o->nFaces; f++) {
        CFace &F = o->Faces[f];
        // Missing corners are tested first because the centre below reads all three; such faces
        // and the filtered ones lose any earlier tag.
        if (!F.p0 || !F.p1 || !F.p2 || (FILTER_CULLING != 0 && !(DotProduct(F.NormCalc, v) * s < 0.0f))) {
            F.Tag = 0;
            continue;
        }
        // A face is chosen by its projected centre alone, so a shape that covers only a corner of
        // it does not tag it.
        const CVector c = SelectionProject((F.p0->Calc + F.p1->Calc + F.p2->Calc) * 0.33333334f);
        F.Tag = inside(c.x, c.y, x1, y1, x2, y2) ? 1 : 0;
    }
}

void VertexMarker(const CVector &p) {
    Render.Quad(p.x - 2.5f, p.y - 2.5f, 5.0f, 5.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Step 2 of the drawing variants: the visible vertices inside are marked
// and tagged, the others untagged; the flags are cleared afterwards.
void DrawAndTagVertices(int x1, int y1, int x2, int y2, InsideTest inside) {
    CObject3D *o = SelectionCurrentObject();
    if (!o || SELECTION_FACES_QUADSELECT != 0) return;
    MarkVisibleVertices(o);
    // While SELECTION_MAPPEREDIT is set the loop never runs: no marker is drawn and the existing
    // tags stay.
    for (int i = 0; i < o->nVertices && SELECTION_MAPPEREDIT == 0; i++) {
        CVertex &v = o->Vertices[i];
        const CVector p = SelectionProject(v.Calc);
        if (inside(p.x, p.y, x1, y1, x2, y2) && v.Sel == 1) {
            VertexMarker(p);
            v.Tag = 1;
        } else {
            v.Tag = 0;
        }
    }
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 0;
}

// Point of the ellipse outline at step k (integers, as drawn).
void EllipsePoint(int k, float cx, float cy, float rx, float ry, int *X, int *Y) {
    // The step is a 48th of a full turn, so k = 12 is a quarter turn and k = 48 closes the outline
    // at the point of k = 0.
    const float a = 0.1308997f * (float)k;
    *X = (int)(std::cos(a) * rx + cx);
    *Y = (int)(std::sin(a) * ry + cy);
}

}  // namespace

CVector SelectionProject(CVector p) { return FrameProjectNoWorld(p); }

CObject3D *SelectionCurrentObject() { return TableObject(Scene.firstSelectedWorldObject); }

// The bounds are strict, so a click without a drag, where both corners coincide, holds nothing.
bool InsideRectangle(float sx, float sy, int x1, int y1, int x2, int y2) {
    const SortedRect r = Sort(x1, y1, x2, y2);
    return r.xmin < sx && sx < r.xmax && r.ymin < sy && sy < r.ymax;
}

bool InsideEllipse(float sx, float sy, int x1, int y1, int x2, int y2) {
    const SortedRect r = Sort(x1, y1, x2, y2);
    const float cx = (r.xmin + r.xmax) * 0.5f, cy = (r.ymin + r.ymax) * 0.5f;
    const float rx = (r.xmax - r.xmin) * 0.5f, ry = (r.ymax - r.ymin) * 0.5f;
    // A flat ellipse holds nothing (the test would divide by zero).
    if (!(ry > 0.0f)) return false;
    // Scaling y by rx / ry turns the ellipse into a circle of radius rx. For corners (0, 0) and
    // (200, 100), the point (100, 90) gives dy = 40 * 100 / 50 = 80, below 100, so it is inside.
    const float dx = sx - cx, dy = (sy - cy) * rx / ry;
    return std::sqrt(dx * dx + dy * dy) < rx;
}

// Fills, for each row, the horizontal extent of the outline; left and right must each have room
// for h entries.
void EllipseSpans(int x1, int y1, int x2, int y2, int width, int h, int *left, int *right) {
    const SortedRect r = Sort(x1, y1, x2, y2);
    const float cx = (r.xmin + r.xmax) * 0.5f, cy = (r.ymin + r.ymax) * 0.5f;
    const float rx = (r.xmax - r.xmin) * 0.5f, ry = (r.ymax - r.ymin) * 0.5f;
    // Rows start inverted, so one that no segment touches keeps left at width and right at 0 and
    // the caller skips it.
    for (int y = 0; y < h; y++) left[y] = width, right[y] = 0;
    for (int k = 0; k < 48; k++) {
        int X0, Y0, X1, Y1;
        EllipsePoint(k, cx, cy, rx, ry, &X0, &Y0);
        EllipsePoint(k + 1, cx, cy, rx, ry, &X1, &Y1);
        // A level segment has no rows to step through and would make n zero in the division below.
        if (Y0 == Y1) continue;
        const int ylo = std::min(Y0, Y1), yhi = std::max(Y0, Y1);
        const int xlo = Y0 < Y1 ? X0 : X1, xhi = Y0 < Y1 ? X1 : X0;
        const int n = yhi - ylo;
        for (int j = 0; j < n; j++) {
            const int y = ylo + j;
            if (y < 0 || y >= h || y >= RENDERY) continue;
            // Walks the segment from its smaller y: from (100, 10) to (120, 14), row 11 gives 1 /
            // 4 * 20 + 100 = 105. The end row is left to the adjoining segment.
            int x = (int)((float)j / (float)n * (float)(xhi - xlo) + (float)xlo);
            x = std::max(0, std::min(x, (int)RENDERX));
            left[y] = std::min(left[y], x);
            right[y] = std::max(right[y], x);
        }
    }
}

// These four entries differ only in what they tag and which inside test they pass on.
void SelectVertices(int x1, int y1, int x2, int y2) { TagVertices(x1, y1, x2, y2, InsideRectangle); }
void SelectVerticesCircle(int x1, int y1, int x2, int y2) { TagVertices(x1, y1, x2, y2, InsideEllipse); }
void SelectVerticesSelectingFaces(int x1, int y1, int x2, int y2) { TagFaces(x1, y1, x2, y2, InsideRectangle); }
void SelectVerticesSelectingFacesCircle(int x1, int y1, int x2, int y2) {
    TagFaces(x1, y1, x2, y2, InsideEllipse);
}

// Returns 1 when it tagged something. It works on both selected objects and ignores
// FILTER_CULLING, so vertices facing away take part too.
int SelectVertices2(int x1, int y1, int x2, int y2) {
    const SortedRect r = Sort(x1, y1, x2, y2);
    const float cx = (r.xmin + r.xmax) * 0.5f, cy = (r.ymin + r.ymax) * 0.5f;
    // Squared distance, shared by both objects, so the second must beat the first. The start value
    // keeps out vertices more than about 316 units from the rectangle's centre.
    float best = 100000.0f;
    int tagged = 0;
    for (int index : {Scene.firstSelectedWorldObject, Scene.secondSelectedWorldObject}) {
        CObject3D *o = TableObject(index);
        if (!o) continue;
        o->Calculate();
        for (int i = 0; i < o->nVertices; i++) {
            CVertex &v = o->Vertices[i];
            const CVector p = SelectionProject(v.Calc);
            if (!InsideRectangle(p.x, p.y, x1, y1, x2, y2)) {
                v.Tag = 0;
                continue;
            }
            const float d2 = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
            if (d2 < best) {
                v.Tag = 1;
                best = d2;
                tagged = 1;
            }
        }
    }
    return tagged;
}

void SelectObjects(int x1, int y1, int x2, int y2) {
    WOX &s = Scene;
    if (TOGGLE_ADDED != 0 && TOGGLE_ADDED != 1) return;
    const bool added = TOGGLE_ADDED == 1;
    const int count = std::min(added ? s.nbAddedObjects : s.nbObjects, (int)WOX_MAX_OBJECTS);
    auto in = [&](const CVector &p) {
        const CVector q = SelectionProject(p);
        return InsideRectangle(q.x, q.y, x1, y1, x2, y2);
    };
    for (int i = 0; i < count; i++) {
        CObject3D *o = added ? s.addedObjects[i] : s.objects[i];
        if (!o) continue;
        o->Calculate();
        bool hit = false;
        for (int k = 0; k < o->nVertices && !hit; k++) hit = in(o->Vertices[k].Calc);
        for (int f = 0; f < o->nFaces && !hit; f++) {
            const CFace &F = o->Faces[f];
            if (!F.p0 || !F.p1 || !F.p2) continue;
            const CVector P0 = F.p0->Calc, P1 = F.p1->Calc, P2 = F.p2->Calc;
            // Besides the centre, a point nearer each corner is tried, so a small rectangle within
            // a large face can still hit. For corners (0, 0), (40, 0) and (0, 40), the one near
            // the first is (10, 10).
            hit = in((P0 + P1 + P2) * 0.33333334f) || in((P0 * 2.0f + P1 + P2) * 0.25f) ||
                  in((P1 * 2.0f + P0 + P2) * 0.25f) || in((P2 * 2.0f + P0 + P1) * 0.25f);
        }
        // The flag array has its own limit, so objects beyond it are never toggled.
        if (!hit || i >= SCENE_SELECTION_FLAGS) continue;
        // A hit flips the flag, so dragging over a selected object again deselects it.
        WorldObjectSelected[i] = WorldObjectSelected[i] == 0 ? 1 : 0;
        o->Modified = 1;
    }
}

void DrawSelectedVerticesQuad(int x1, int y1, int x2, int y2) {
    DragRectangleOverlay(x1, y1, x2, y2);
    DrawAndTagVertices(x1, y1, x2, y2, InsideRectangle);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
}

void DrawSelectedVerticesCircle(int x1, int y1, int x2, int y2) {
    C3DAPI &R = Render;
    R.SetParams(RS_DEPTH, DEPTH_OFF);
    R.SetTexture(1023);
    const int H = R.GetHeight();
    if (H > 0) {
        std::vector<int> left((size_t)H), right((size_t)H);
        EllipseSpans(x1, y1, x2, y2, R.GetWidth(), H, left.data(), right.data());
        R.SetParams(RS_BLEND, BLEND_ON);
        // The fill is one quad of height 1 per row, drawn before the outline and markers so that
        // they lie on top.
        for (int y = 0; y < H; y++)
            if (left[y] < right[y])
                R.Quad((float)left[y], (float)y, (float)(right[y] - left[y]), 1.0f, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f,
                       0.5f);
        R.SetParams(RS_BLEND, BLEND_OFF);
    }
    const SortedRect r = Sort(x1, y1, x2, y2);
    const float cx = (r.xmin + r.xmax) * 0.5f, cy = (r.ymin + r.ymax) * 0.5f;
    const float rx = (r.xmax - r.xmin) * 0.5f, ry = (r.ymax - r.ymin) * 0.5f;
    for (int k = 0; k < 48; k++) {
        int X0, Y0, X1, Y1;
        EllipsePoint(k, cx, cy, rx, ry, &X0, &Y0);
        EllipsePoint(k + 1, cx, cy, rx, ry, &X1, &Y1);
        R.Line((float)X0, (float)Y0, (float)X1, (float)Y1, 1, 1, 1);
    }
    DrawAndTagVertices(x1, y1, x2, y2, InsideEllipse);
    R.SetParams(RS_DEPTH, DEPTH_ON);
}

void DrawSelectedVerticesQuadMappermania(int x1, int y1, int x2, int y2) {
    C3DAPI &R = Render;
    const float px = mappereditmania[0], py = mappereditmania[1];
    // The panel is square and scales with the render height: a height of 900 gives a side of about
    // 512.
    const float side = 0.5688889f * (float)R.GetHeight();
    R.SetViewport((int)px, (int)py, (int)std::min((float)RENDERX, px + side),
                  (int)std::min((float)H_SIZE_TRENDER_Y, py + side));
    // Copies of the corners are held to the panel's right and bottom edges for drawing: with px
    // 100 and side 512, an x of 700 becomes 612.
    int cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
    if ((float)cx1 > px + side) cx1 = (int)(px + side);
    if ((float)cx2 > px + side) cx2 = (int)(px + side);
    if ((float)cy1 > py + side) cy1 = (int)(py + side);
    if ((float)cy2 > py + side) cy2 = (int)(py + side);
    DragRectangleOverlay(cx1, cy1, cx2, cy2);
    CObject3D *o = SelectionCurrentObject();
    if (o && SELECTION_FACES_QUADSELECT == 0) {
        // Calculate is called directly here, not through MarkVisibleVertices, so FILTER_CULLING
        // has no effect and Sel is left alone.
        o->Calculate();
        for (int i = 0; i < o->nVertices && SELECTION_MAPPEREDIT == 0; i++) {
            CVertex &v = o->Vertices[i];
            const CVector p = SelectionProject(v.Calc);
            if (InsideRectangle(p.x, p.y, x1, y1, x2, y2)) {
                VertexMarker(p);
                v.Tag = 1;
            } else {
                v.Tag = 0;
            }
        }
    }
    R.SetParams(RS_DEPTH, DEPTH_ON);
}

void SelectVerticesSelectingFacesLasso(int, int, int, int) {}
void DrawSelectedVerticesLasso(int, int, int, int) {}
// Reports 0 and leaves the array behind the pointer unwritten, so callers must not read results
// from it.
int ScanLasso(int, int *) { return 0; }
