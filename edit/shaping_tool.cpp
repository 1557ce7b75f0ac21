// The shaping tool on the global path SHAPING.
#include "edit/shaping_tool.h"

#include "anim/path_editing.h"
#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

#include <cmath>
#include <cstring>

// Marks belong to indices, not to points: emptying or restoring the path leaves them as they were.
int tags_shaping[SHAPING_MARKS];
CVector PointerShaping = {0.0f, 0.0f, 0.0f};
int SELECTSHAPE = -1;
CVector baklist[SHAPING_BACKUP];
int nbak = 0;

namespace {

const int PLAIN_TEXTURE = 1023;
const int SPACE_KEY = 32;
const float HOVER_PIXELS = 10.0f;

bool Marked(int i) { return i >= 0 && i < SHAPING_MARKS && tags_shaping[i] == 1; }

CVector Window(const CVector &p) {
    return PathProject(p, Render.viewMatrix, Render.projectionMatrix, Render.screenMatrix);
}

// Four lines around p in the XY plane, each corner 0.1 from p in path units, so the marker shrinks
// with distance under a perspective view.
void Diamond(const CVector &p, float r, float g, float b) {
    const CVector X = MakeVector(0.1f, 0.0f, 0.0f), Y = MakeVector(0.0f, 0.1f, 0.0f);
    Render.Line(p - X, p - Y, r, g, b);
    Render.Line(p + X, p - Y, r, g, b);
    Render.Line(p + X, p + Y, r, g, b);
    Render.Line(p - X, p + Y, r, g, b);
}

}  // namespace

void InitShaping() {
    for (int i = 0; i <= 36; i++) {
        // The factor is 10 degrees in radians, so i = 9 lands on +Z and i = 36 closes the circle.
        // The closing point is separate from point 0 and can be moved away from it.
        const float a = (float)i * 0.17453294f;
        SHAPING.Add(MakeVector((float)(cos((double)a) * 8.0), 0.0f, (float)(sin((double)a) * 8.0)));
    }
    memset(tags_shaping, 0, sizeof(tags_shaping));
}

// Works relative to the centre, so the centre itself moves only by m's translation. n must name an
// existing point.
void muly(int n, CVector centre, CMatrix m) {
    CVector &p = SHAPING[n];
    p = TransformDirection(p - centre, m) + m.Translation() + centre;
}

void DoACTShaping(int code) {
    const int n = SHAPING.Length;
    if (n <= 0 || code < 0 || code > 17) return;
    const bool big = TabKeys[SPACE_KEY] == 1;
    const float step = big ? 0.5f : 0.05f;
    const float angle = big ? (float)(M_PI / 18.0) : (float)(M_PI / 180.0);
    CVector centre = MakeVector(0.0f, 0.0f, 0.0f);
    // Taken over all points, marked or not, and before the loop below changes them. A repeated
    // closing point counts twice: the fresh circle's mean is x = 8 / 37, about 0.216, not 0.
    for (int i = 0; i < n; i++) centre += SHAPING[i];
    centre = centre * (1.0f / (float)n);
    CMatrix m;
    m.Id();
    if (code >= 6 && code <= 11) {
        // Odd codes turn by the negative angle, whereas odd move codes go the positive way. Code 9
        // gives k = 1, a turn of -angle about y.
        const float a = code % 2 ? -angle : angle;
        const int k = (code - 6) / 2;
        m.Rotation(k == 0 ? a : 0.0f, k == 1 ? a : 0.0f, k == 2 ? a : 0.0f);
    } else if (code >= 12) {
        // The space bar does not affect scaling. Growing and then shrinking does not quite cancel:
        // 1.05 x 0.95 = 0.9975.
        const float f = code % 2 ? 0.95f : 1.05f;
        const int k = (code - 12) / 2;
        m.Scaling(k == 0 ? f : 1.0f, k == 1 ? f : 1.0f, k == 2 ? f : 1.0f);
    }
    for (int i = 0; i < n; i++) {
        if (TOGGLE_SELECTSHAPE && !Marked(i)) continue;
        if (code >= 6) {
            muly(i, centre, m);
            continue;
        }
        CVector &p = SHAPING[i];
        // Picks the coordinate by reference so that one line serves all six moves: code 3 adds the
        // step to y, code 4 takes it from z.
        float &c = code < 2 ? p.x : code < 4 ? p.y : p.z;
        c += code % 2 ? step : -step;
    }
}

void DrawShapingShape(bool) {
    if (!Render.videoInitialised) return;
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_POLYGON_OFFSET, 4);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetTexture(0, PLAIN_TEXTURE);
    const int n = SHAPING.Length;
    const float g = SELECTSHAPE >= 1 ? 1.0f : 0.0f;
    // Runs over segments, so a path of fewer than two points draws nothing, and the last point
    // only ends a segment without a marker of its own.
    for (int j = 0; n >= 2 && j <= n - 2; j++) {
        const CVector p = SHAPING[j];
        Render.Line(p, SHAPING[j + 1], 0.0f, g, 1.0f);
        if (j == 0) Diamond(p, 1.0f, 0.0f, 0.0f);
        else Diamond(p, 0.0f, 0.0f, 1.0f);
        if (TOGGLE_SELECTSHAPE && Marked(j)) Diamond(p, 1.0f, 0.0f, 0.0f);
    }
    Render.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
}

// Scans the whole path without stopping, so a later match replaces an earlier one. On false
// PointerShaping keeps its old value; it is a copy in path space and does not follow later edits.
bool IfShaping() {
    bool found = false;
    for (int i = 0; i < SHAPING.Length; i++) {
        const CVector p = SHAPING[i];
        const CVector q = Window(p);
        if (fabsf(q.x - (float)xMouse) < HOVER_PIXELS && fabsf(q.y - (float)yMouse) < HOVER_PIXELS) {
            PointerShaping = p;
            found = true;
        }
    }
    return found;
}

void SelectVerticesShaping(int x1, int y1, int x2, int y2) {
    if (Render.videoInitialised) {
        Render.SetParams(RS_DEPTH, DEPTH_OFF);
        Render.SetTexture(PLAIN_TEXTURE);
        Render.SetParams(RS_BLEND, BLEND_ON);
        Render.Quad((float)x1, (float)y1, (float)(x2 - x1), (float)(y2 - y1), 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
        Render.SetParams(RS_BLEND, BLEND_OFF);
        Render.Line((float)x1, (float)y1, (float)x2, (float)y1, 1.0f, 1.0f, 1.0f);
        Render.Line((float)x2, (float)y1, (float)x2, (float)y2, 1.0f, 1.0f, 1.0f);
        Render.Line((float)x1, (float)y2, (float)x2, (float)y2, 1.0f, 1.0f, 1.0f);
        Render.Line((float)x1, (float)y1, (float)x1, (float)y2, 1.0f, 1.0f, 1.0f);
    }
    // The corners may come in any order, as in a drag to the left or upwards, so they are sorted
    // before the test.
    const float lx = (float)(x1 < x2 ? x1 : x2), hx = (float)(x1 < x2 ? x2 : x1);
    const float ly = (float)(y1 < y2 ? y1 : y2), hy = (float)(y1 < y2 ? y2 : y1);
    for (int i = 0; i < SHAPING.Length && i < SHAPING_MARKS; i++) {
        const CVector q = Window(SHAPING[i]);
        // Each call replaces the previous marks instead of adding to them. The comparisons are
        // strict, so a rectangle of zero width or height unmarks every point it tests.
        tags_shaping[i] = lx < q.x && q.x < hx && ly < q.y && q.y < hy ? 1 : 0;
    }
}

void ResetShaping() {
    SHAPING.Free();
}

void BackupShaping() {
    nbak = SHAPING.Length < SHAPING_BACKUP ? SHAPING.Length : SHAPING_BACKUP;
    for (int i = 0; i < nbak; i++) baklist[i] = SHAPING[i];
}

// Before any backup nbak is 0 and this just empties the path. The backup is only read, so it can
// be restored repeatedly.
void RestoreShaping() {
    ResetShaping();
    for (int i = 0; i < nbak && i < SHAPING_BACKUP; i++) SHAPING.Add(baklist[i]);
}

namespace {

void Warp(WOX *scene, int axis) {
    if (!scene) return;
    // The false selects the world-object table, so the warp ignores the current edit target.
    WarpAlongShaping(EditObject(scene, false, scene->firstSelectedWorldObject), axis);
}

}  // namespace

void TransformWarpObjectX(WOX *scene) { Warp(scene, 0); }
void TransformWarpObjectY(WOX *scene) { Warp(scene, 1); }
void TransformWarpObjectZ(WOX *scene) { Warp(scene, 2); }
