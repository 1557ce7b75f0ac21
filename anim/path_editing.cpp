// Rectangle selection and step moves of the key paths.
#include "anim/path_editing.h"

#include "anim/anim.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/wox.h"

#include <cstring>

// Selects animation keys by a screen rectangle and then moves or turns the selected ones.
// SelectVerticesPaths projects each key's point to the window and records the hits in these four
// tables; DoACTPaths later reads them to decide which keys to change. The tables hold key numbers
// only, not the object they were made for, so object marks apply to whichever object is current
// when the move runs. Both functions limit themselves to the keys that the record and the tables
// have in common.
int32_t tag_anim_camera[ANIM_PATH_MARKS];
int32_t tag_anim_target[ANIM_PATH_MARKS];
int32_t tag_anim_world[ANIM_PATH_MARKS];
int32_t tag_anim_added[ANIM_PATH_MARKS];

namespace {

const int RECT_TEXTURE = 1023;  // the plain overlay texture
const int SPACE_KEY = 32;

// Multiplies p as a row vector with an implied w of 1, so elements 12 to 14 are the translation. A
// resulting w of 0 returns the undivided point instead of dividing by zero.
CVector Step(const CVector &p, const CMatrix &M) {
    const float *m = M.m;
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (w == 0.0f) return MakeVector(x, y, z);
    return MakeVector(x / w, y / w, z / w);
}

// The last key the marks and the record both hold, -1 none.
int LastMarkedKey(const AnimContainer *a) {
    // Callers loop up to and including the result, so -1 makes them do nothing. A last key of 1500
    // is cut to 999, the last index of the mark tables.
    if (!a->present || a->nKeyEntries <= 0 || a->nFrames < 0) return -1;
    const int last = LastKeyOf(a);
    return last < ANIM_PATH_MARKS - 1 ? last : ANIM_PATH_MARKS - 1;
}

// The key arrays of the current object in the chosen table, or false when
// there is no such object.
bool CurrentObjectKeys(CVector **positions, CVector **rotations, int32_t **marks) {
    // The same selection index serves both object tables, and TOGGLE_ADDED chooses between them.
    // It is checked against the scene's count and the record's slots before use, and the slot is
    // ensured before its arrays are handed out. The outputs are written only on success, so
    // callers must test the result first.
    AnimContainer *a = &Anim;
    const int c = Scene.firstSelectedWorldObject;
    if (TOGGLE_ADDED) {
        if (c < 0 || c >= Scene.nbAddedObjects || c >= ANIM_SLOTS || !Scene.addedObjects[c]) return false;
        if (!AnimEnsureAddedSlot(a, c, Scene.addedObjects[c])) return false;
        *positions = a->AddedPositions[c];
        *rotations = a->AddedRotations[c];
        *marks = tag_anim_added;
    } else {
        if (c < 0 || c >= Scene.nbObjects || c >= ANIM_SLOTS || !Scene.objects[c]) return false;
        if (!AnimEnsureWorldSlot(a, c, Scene.objects[c])) return false;
        *positions = a->Positions[c];
        *rotations = a->Rotations[c];
        *marks = tag_anim_world;
    }
    return true;
}

void DrawRectangle(int x1, int y1, int x2, int y2) {
    C3DAPIBASE &r = Render;
    r.SetParams(RS_DEPTH, DEPTH_OFF);
    r.SetTexture(RECT_TEXTURE);
    r.SetParams(RS_BLEND, BLEND_ON);
    // Quad takes a corner and a size, while the lines below take end points. Blending is on for
    // the half-strength fill only.
    r.Quad((float)x1, (float)y1, (float)(x2 - x1), (float)(y2 - y1), 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.Line((float)x1, (float)y1, (float)x2, (float)y1, 1.0f, 1.0f, 1.0f);
    r.Line((float)x2, (float)y1, (float)x2, (float)y2, 1.0f, 1.0f, 1.0f);
    r.Line((float)x1, (float)y2, (float)x2, (float)y2, 1.0f, 1.0f, 1.0f);
    r.Line((float)x1, (float)y1, (float)x1, (float)y2, 1.0f, 1.0f, 1.0f);
}

}  // namespace

CVector PathProject(const CVector &p, const CMatrix &view, const CMatrix &projection, const CMatrix &viewport) {
    return Step(Step(Step(p, view), projection), viewport);
}

void SelectVerticesPaths(int x1, int y1, int x2, int y2) {
    AnimContainer *a = &Anim;
    const int last = LastMarkedKey(a);
    // Returning before the tables are cleared keeps the earlier marks. Only CameraKeys is tested,
    // yet the offset and target keys are read too, so the three arrays must exist together.
    if (last < 0 || !a->CameraKeys) return;
    memset(tag_anim_camera, 0, sizeof(tag_anim_camera));
    memset(tag_anim_target, 0, sizeof(tag_anim_target));
    memset(tag_anim_world, 0, sizeof(tag_anim_world));
    memset(tag_anim_added, 0, sizeof(tag_anim_added));
    if (Render.videoInitialised) DrawRectangle(x1, y1, x2, y2);
    // Sorting the corners lets the rectangle be dragged in any direction. As the test is strict, a
    // rectangle of zero width or height selects nothing.
    const float lx = (float)(x1 < x2 ? x1 : x2), hx = (float)(x1 < x2 ? x2 : x1);
    const float ly = (float)(y1 < y2 ? y1 : y2), hy = (float)(y1 < y2 ? y2 : y1);
    auto inside = [&](const CVector &p) {
        const CVector q = PathProject(p, Render.viewMatrix, Render.projectionMatrix, Render.screenMatrix);
        return lx < q.x && q.x < hx && ly < q.y && q.y < hy;
    };
    for (int k = 0; k <= last; k++) {
        tag_anim_camera[k] = inside(a->CameraKeys[k] + a->OffsetKeys[k]) ? 1 : 0;
        tag_anim_target[k] = inside(a->TargetKeys[k]) ? 1 : 0;
    }
    CVector *pos, *rot;
    int32_t *marks;
    if (!CurrentObjectKeys(&pos, &rot, &marks)) return;
    for (int k = 0; k <= last; k++) {
        CMatrix m;
        m.Id();
        m.RotationDegre(rot[k].x, rot[k].y, rot[k].z);
        // The marked point sits 0.25 below the key position along the object's own y axis, so it
        // swings with the rotation key. With zero rotation it is simply the position plus (0,
        // -0.25, 0).
        marks[k] = inside(pos[k] + MakeVector(0.0f, -0.25f, 0.0f) * m) ? 1 : 0;
    }
}

void DoACTPaths(int operation, int) {
    AnimContainer *a = &Anim;
    const int last = LastMarkedKey(a);
    if (last >= 0 && operation >= 0 && operation <= 11) {
        const bool big = TabKeys[SPACE_KEY] == 1;
        const float s = big ? 0.5f : 0.05f;
        const float r = big ? 0.17453292f : 0.017453292f;
        // Operations come in pairs per axis, the even one negative and the odd one positive.
        // Operation 3 gives axis 1 and +0.05, a step up y; operation 10 gives axis 2 with a
        // negative turn about z.
        const int axis = (operation % 6) / 2;
        const bool turn = operation >= 6;
        const float amount = (operation % 2 ? 1.0f : -1.0f) * (turn ? r : s);
        auto change = [axis, amount](CVector &v) {
            float &c = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
            c += amount;
        };
        CVector *pos = nullptr, *rot = nullptr;
        int32_t *marks = nullptr;
        const bool object = CurrentObjectKeys(&pos, &rot, &marks);
        for (int k = 0; k <= last; k++) {
            // Turns skip the camera and target, which are changed by position only. The camera key
            // itself moves and its offset key stays, so the visible camera point shifts by the
            // same step.
            if (!turn && a->CameraKeys) {
                if (tag_anim_camera[k]) change(a->CameraKeys[k]);
                if (tag_anim_target[k]) change(a->TargetKeys[k]);
            }
            // The object flag must be tested first, because marks is still null when there is no
            // current object.
            if (object && marks[k]) change(turn ? rot[k] : pos[k]);
        }
    }
    Bouton[0] = 0;
}
