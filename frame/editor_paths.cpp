// Path display of the editor view: at every key the camera arrow pointing
// at the target, the polylines through the camera and target positions,
// and the key arrows and polyline of the current and previous object of the
// edited table; in path selection mode the tagged keys in their colours and
// a white cross at every camera and target position.
#include "frame/editor_view.h"

#include "anim/anim.h"
#include "anim/path_editing.h"
#include "edit/edit_state.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/wox.h"

namespace {

// Whether key k is marked in a selection table; keys without a mark (1000
// and above) count as untagged.
bool Tagged(const int32_t *tags, int k) { return k >= 0 && k < ANIM_PATH_MARKS && tags[k] != 0; }

void ObjectPath(CVector *positions, CVector *rotations, int key, bool added) {
    if (!positions || !rotations) return;
    const CVector W = positions[key];
    CMatrix R;
    R.Id();
    R.RotationDegre(rotations[key]);
    const CVector tip = W + TransformDirection(MakeVector(0, -0.25f, 0), R);
    DrawArrow(W, tip, 0.5f, PathObjectTexture(key, added));
    if (key > 0) Render.Line(W, positions[key - 1], 0.8f, 0.8f, 0.4f);
}

}  // namespace

int PathCameraTexture(int key) {
    if (!TOGGLE_SELECTPATHS) return 1091;
    const bool cam = Tagged(tag_anim_camera, key), tgt = Tagged(tag_anim_target, key);
    if (cam && tgt) return 1095;
    if (cam) return 1094;
    if (tgt) return 1093;
    return 1091;
}

int PathObjectTexture(int key, bool added) {
    return TOGGLE_SELECTPATHS && Tagged(added ? tag_anim_added : tag_anim_world, key) ? 1095 : 1092;
}

void DrawPaths() {
    AnimContainer &a = Anim;
    const int last = LastKeyOf(&a);
    if (!TOGGLE_GRID || !a.present || last < 0) return;
    if (!a.CameraKeys || !a.TargetKeys || !a.OffsetKeys) return;
    WOX &s = Scene;
    CMatrix id;
    id.Id();
    Render.LoadWorldMatrix(id);
    const bool addedTable = TOGGLE_ADDED == 1;
    const int count = addedTable ? s.nbAddedObjects : s.nbObjects;
    int objects[2] = {s.firstSelectedWorldObject, s.secondSelectedWorldObject};
    if (objects[1] == objects[0]) objects[1] = -1;
    for (int i = 0; i <= last; i++) {
        const CVector P = a.CameraKeys[i] + a.OffsetKeys[i], T = a.TargetKeys[i];
        DrawArrow(P, T, 1.0f, PathCameraTexture(i));
        if (TOGGLE_SELECTPATHS) {
            Render.SetTexture(1023);
            DrawPoint(P, 1, 1, 1);
            DrawPoint(T, 1, 1, 1);
        }
        if (i > 0) {
            Render.Line(P, a.CameraKeys[i - 1] + a.OffsetKeys[i - 1], 0.8f, 0.8f, 0.4f);
            Render.Line(T, a.TargetKeys[i - 1], 0.8f, 0.8f, 0.4f);
        }
        for (int j : objects) {
            if (j < 0 || j >= count || j >= ANIM_SLOTS) continue;
            if (addedTable) ObjectPath(a.AddedPositions[j], a.AddedRotations[j], i, true);
            else ObjectPath(a.Positions[j], a.Rotations[j], i, false);
        }
    }
}
