// The profile-form editor that scene scripts build from built-ins: its view
// (an orthographic-like camera looking along +z at the plane z = 0 where
// outlines lie), creation parameters, drawing options, and the interaction
// state of "formShaperEdit" (point entry, picking, dragging, per-point
// lengths on the up and down arrow keys). The outline records, the groups
// and the selection are those of mesh/form.h. Main thread only.
#pragma once

#include "core/maths.h"
#include "mesh/form.h"

#include <cstdint>

// View: translation (decalx, decaly) and camera distance Zoom.
extern float decalx, decaly, Zoom;
// Creation parameters: point count, spiral turns, radius.
extern int32_t PARAM_DEF, PARAM_MISC;
extern float PARAM_RAYON;
// Interaction state.
extern uint8_t EDIT_FORM;        // an outline is being drawn point by point
extern int32_t EDIT_NORMALS;     // clicks and arrows edit per-point lengths
extern int32_t FORM_MOVING;      // the selected outline is being dragged
extern int32_t selected_vertex;  // last picked point
extern int32_t SelectedNormal;   // point whose length the arrows change, -1 none
extern CVector2 Pointed;         // last pointer position in outline space
extern CVector2 Ref;             // stored position of the last picked point
// Drawing options and the selected outline's colour.
extern int32_t DRAWPOINTSFORMS, DRAWNORMALSFORMS, DRAWPOINTSFORMS2;
extern float FORMS_R, FORMS_G, FORMS_B;

// The pointer in outline space: where the pick ray under the mouse meets
// z = 0 in the forms view (render size when renderSize, else the window's).
CVector2 FormPointer(bool renderSize);
// The point nearest the pointer (squared distance below 100,000) among the
// outline `form`, or all outlines when form is null; selects its outline
// and group and returns its index, or -1.
int GetFormCloser(CForm *form);
// The point marker: a square of half-size 0.1 around p (four lines at p's
// z) in one colour, with texture 1023, through the matrices in force.
void FormDrawPoint(CVector p, float r, float g, float b);
// One step of the interaction on the mouse and the arrow keys.
void FormShaperStep();
// The forms view matrix: identity, then the translation (decalx, decaly,
// Zoom).
CMatrix FormsViewMatrix();
// Empties the editor: every group freed, the interaction state, the view
// and the creation parameters back to their start values, both height
// tables 0.
void FormsEditorReset();
