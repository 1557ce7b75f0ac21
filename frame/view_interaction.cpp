/*
 * Runs the editor's view for one frame: it loads the view set-up, turns the first button into a
 * click counter, places the camera on an orbit and moves that orbit onto the focused object. The
 * camera is first computed about the origin, and SetFocus then adds the target, so the two steps
 * must stay in that order. A drag with the second button changes the orbit angles last, so its
 * effect shows at the next call.
 */
#include "frame/view_interaction.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "frame/frame_draw.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <cmath>

int32_t oldleftbouton = 0;
int32_t ACTIVELEFTBUTTON = 0;
int32_t axMouse = 0, ayMouse = 0;
uint8_t MAINSEL = 0;
float velZoom = 0.0f;
int32_t SELECTION_MAPPEREDIT = 0;
int32_t MOVING_SUBWINDOWS = 0;
int32_t UNDO_MANIA = 0;
int32_t SELECTION_FACES_QUADSELECT = 0;
int32_t TOGGLE_SELECTGROUPFACES = 0;
int32_t SELECTVERTEX = 0;

namespace {
// One orbit step: 2 pi / 4096 radian.
const float kOrbitUnit = 0.0015339808f;

CVector PositionOf(CObject3D *o) { return o ? o->Coo : MakeVector(0, 0, 0); }
}  // namespace

void SetFocusOn(WOX *s) {
    if (!s) return;
    // The wheel feeds a velocity that fades by a factor 0.8 per time unit. With a time step of 1,
    // one wheel notch adds 0.04 to the zoom, then 0.032, then 0.0256.
    const float v = velZoom + 0.04f * LEVELEDIT_TIME_DT * (float)WHEEL;
    s->CameraZoom += v;
    velZoom = v * powf(0.8f, LEVELEDIT_TIME_DT);
    WHEEL = 0;
    if (ANIM && TAG_ANIM_CAMERA) return;
    // A reference, so an index corrected below also corrects the scene's own selection.
    int &f = s->firstSelectedWorldObject;
    if (TOGGLE_GREEN) {
        if (f >= 0 && f < s->nVegetals && f < WOX_MAX_OBJECTS && s->Vegetals[f][0]) Target = s->Vegetals[f][0]->Position;
    } else if (TOGGLE_ADDED == 0 && s->nbObjects > 0) {
        if (f < 0 || f >= s->nbObjects || f >= WOX_MAX_OBJECTS) f = 0;
        Target = PositionOf(s->objects[f]);
    } else if (s->nbAddedObjects > 0) {
        // An index equal to the number of added objects is accepted and focuses the origin; a
        // larger or negative one falls back to 0 and the first world object.
        if (f < 0 || f > s->nbAddedObjects) {
            f = 0;
            Target = s->nbObjects > 0 ? PositionOf(s->objects[0]) : MakeVector(0, 0, 0);
        } else if (f == s->nbAddedObjects || f >= WOX_MAX_OBJECTS) {
            Target = MakeVector(0, 0, 0);
        } else {
            Target = PositionOf(s->addedObjects[f]);
        }
    }
    Target = MakeVector(Target.x + Decalage.x, Target.y + Decalage.y, Target.z + Decalage.z);
    // Camera comes in as an offset and leaves as a position. Calling this again without computing
    // the offset anew would add the target twice.
    Camera = MakeVector(Camera.x + Target.x, Camera.y + Target.y, Camera.z + Target.z);
}

void SetFocus() { SetFocusOn(&Scene); }
void SetFocusAS() { SetFocusOn(ActualScene); }

int onInteractions() {
    C3DAPI &r = Render;
    // 1. View set-up.
    r.SetViewport(0, 0, RENDERX, RENDERY);
    r.SetProjection(RENDERX, RENDERY);
    r.LoadViewMatrix(MVIEW);
    // 2. Click counters of the first button.
    const int b = Bouton[0];
    // A press from idle sets 17 and counts down; a release before zero sets -17 and counts up; a
    // press before zero is reached is a double click.
    int &a = ACTIVELEFTBUTTON;
    if (b == oldleftbouton) {
        if (a < 0) a++;
        else if (a > 0) a--;
    } else if (a == 0) {
        a = 17;
    } else if (b == 0) {
        a = -17;
    } else if (a < 0) {
        DOUBLECLIC = 50;
        a = 0;
    }
    oldleftbouton = b;
    // 3. Editor states.
    if (MAPPEREDIT_MANIA == 0) SELECTION_MAPPEREDIT = 0;
    if (MAPPEREDIT_MANIA == 0 && SPRAY_MANIA == 0 && UNDO_MANIA == 0) MOVING_SUBWINDOWS = 0;
    if (TOGGLE_SELECTGROUPFACES == 0) SELECTION_FACES_QUADSELECT = 0;
    // 4. World up.
    Init_WorldUp(0, -1, 0);
    // 5.
    if (PREVIOUS_CLICK == 0 && SELECTVERTEX == 0) SELECTION = 0;
    // 6. The camera on its orbit about the origin.
    WOX &s = Scene;
    if (!(ANIM && TAG_ANIM_CAMERA)) {
        if (CameraPosition) {
            if (s.CameraZoom < 0.5f) s.CameraZoom = 0.5f;
            const float ax = XCameraPosition * kOrbitUnit, by = YCameraPosition * kOrbitUnit;
            const float d = ZoomCameraPosition;
            Camera = MakeVector(sinf(ax) * cosf(by) * d, sinf(by) * d, d * cosf(by) * cosf(ax));
        } else {
            if (s.CameraZoom < 0.5f) s.CameraZoom = 0.5f;
            const float d = s.CameraZoom;
            // 4096 units make a full turn: CameraXDep = 1024 with CameraYDep = 0 puts the camera
            // at (d, 0, 0).
            const float ax = (float)s.CameraXDep * kOrbitUnit, by = (float)s.CameraYDep * kOrbitUnit;
            Camera = MakeVector(sinf(ax) * d * cosf(by), sinf(by) * d, cosf(ax) * d * cosf(by));
        }
    }
    // 7.
    SetFocus();
    // 8. Second-button drag.
    const int rb = Bouton[1], m = ENTERMOVING;
    if (rb == 0 && m == 1) {
        ENTERMOVING = 0;
    } else if (m == 1 && rb == 1 && MAINSEL == 0) {
        const int dx = xMouse - axMouse, dy = yMouse - ayMouse;
        if (dx || dy) {
            // Four units per pixel, so a drag of 256 pixels turns the orbit by a quarter.
            s.CameraXDep += 4 * dx;
            s.CameraYDep += 4 * dy;
        }
        axMouse = xMouse;
        ayMouse = yMouse;
    } else if (rb == 1 && m == 0) {
        // The first step of a drag only records the pointer, so the view does not jump by the
        // distance moved since the last drag.
        PREVIOUS_CLICK = 10;
        SELECTION = 0;
        ENTERMOVING = 1;
        axMouse = xMouse;
        ayMouse = yMouse;
    }
    return 0;
}
