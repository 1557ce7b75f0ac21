/*
 * Turns mouse and arrow-key state into edits of profile outlines. FormShaperStep, called
 * repeatedly, picks one of three modes: changing point lengths, adding points to a new outline, or
 * dragging an existing one. Both picking and drawing get the pointer from FormPointer;
 * GetFormCloser passes its result on through Pointed, Ref, SelectedCF and SELECTED_CLF, which the
 * drag then reads.
 */
#include "edit/form_editor.h"

#include "mesh/form_sweep.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"

float decalx = 0.0f, decaly = 0.0f, Zoom = 12.0f;
int32_t PARAM_DEF = 16, PARAM_MISC = 4;
float PARAM_RAYON = 4.0f;
uint8_t EDIT_FORM = 0;
int32_t EDIT_NORMALS = 0;
int32_t FORM_MOVING = 0;
int32_t selected_vertex = 0;
int32_t SelectedNormal = -1;
CVector2 Pointed = {0.0f, 0.0f};
CVector2 Ref = {0.0f, 0.0f};
int32_t DRAWPOINTSFORMS = 1, DRAWNORMALSFORMS = 1, DRAWPOINTSFORMS2 = 1;
float FORMS_R = 1.0f, FORMS_G = 1.0f, FORMS_B = 1.0f;

CMatrix FormsViewMatrix() {
    CMatrix m;
    m.Id();
    m.Translation(decalx, decaly, Zoom);
    return m;
}

CVector2 FormPointer(bool renderSize) {
    // The view matrix shifts the world by (decalx, decaly, Zoom), so the eye stands at the negated
    // values.
    const CVector C = MakeVector(-decalx, -decaly, -Zoom);
    const CVector R = renderSize ? Render.PickVecteur((float)xMouse, (float)yMouse, RENDERX, RENDERY)
                                 : Render.PickVecteur((float)xMouse, (float)yMouse);
    // This is the eye plus Zoom times the pick offset, which leads from z = -Zoom to the plane z =
    // 0. With Zoom 12, decalx 0 and an offset of 0.25, x is 3.
    return MakeVector2((R.x - C.x) * Zoom - decalx, (R.y - C.y) * Zoom - decaly);
}

int GetFormCloser(CForm *form) {
    Pointed = FormPointer(true);
    float best = 100000.0f;
    int found = -1;
    int g = 0;
    for (CElement<CLForm> *ge = Formes.First; ge; ge = ge->next, g++)
        for (CElement<CForm> *e = ge->data.forms.First; e; e = e->next) {
            CForm *f = &e->data;
            // Other outlines are skipped inside the loop, not before it, so g still counts the
            // groups correctly.
            if (form && f != form) continue;
            const int n = f->nb < 0 ? 0 : (f->nb > FORM_MAX_POINTS ? FORM_MAX_POINTS : f->nb);
            for (int k = 0; k < n; k++) {
                const CVector2 d = f->points[k] + f->offset - Pointed;
                const float d2 = d.x * d.x + d.y * d.y;
                // The strict comparison lets the first of equally near points win. If no point is
                // near enough, the selection and Ref keep their old values, though Pointed has
                // changed.
                if (d2 < best) {
                    best = d2;
                    // Ref is stored without the outline's offset, so that Pointed - Ref is the
                    // complete new offset: point (2, 1) under pointer (5, 3) gives (3, 2).
                    Ref = f->points[k];
                    SelectedCF = f;
                    SELECTED_CLF = g;
                    found = k;
                }
            }
        }
    return found;
}

void FormShaperStep() {
    if (EDIT_NORMALS) {
        if (Bouton[0]) {
            SelectedNormal = selected_vertex = GetFormCloser(SelectedCF);
            // Clearing the button makes one press pick once; a found point is then ready for the
            // arrows in the same step.
            Bouton[0] = 0;
        }
        // The arrows act only on a chosen point of the selected outline.
        if (!SelectedCF || !SelectedCF->has(SelectedNormal)) return;
        const bool up = TabKeys[256] == 1, down = TabKeys[257] == 1;
        float &len = SelectedCF->len[SelectedNormal];
        if (up) {
            TabKeys[256] = 0;
            len += 0.1f;
            if (len > 5.0f) len = 5.0f;
        }
        if (down) {
            TabKeys[257] = 0;
            len -= 0.1f;
            if (len < 0.0f) len = 0.0f;
        }
        return;
    }
    SelectedNormal = -1;
    if (Bouton[0] && FORM_MOVING == 0) {
        if (EDIT_FORM) {
            CForm *f = SelectedCF;
            if (!f) return;
            const CVector2 P = FormPointer(true);
            const float near = Zoom * 0.01f;
            // A click near the first point closes the outline, once it has three points. The
            // tolerance grows with the camera distance: at Zoom 12 it is 0.12 on each axis.
            if (f->nb >= 3 && fabsf(f->points[0].x - P.x) < near && fabsf(f->points[0].y - P.y) < near) {
                EDIT_FORM = 0;
                f->tag = 0;
                f->resetLengths();
            } else if (f->nb >= 0 && f->nb < FORM_MAX_POINTS) {
                f->points[f->nb] = P;
                f->len[f->nb] = 1.0f;
                f->nb++;
                // Without this, a held button would add another point on every step.
                Bouton[0] = 0;
            }
        } else {
            OldCF = SelectedCF;
            selected_vertex = GetFormCloser(nullptr);
            // The drag block below runs in this same step, so the outline already follows the
            // pointer on the first press.
            FORM_MOVING = 1;
        }
    }
    if (Bouton[0] && FORM_MOVING == 1 && !EDIT_FORM) {
        // Only the selected outline is searched now, so passing over another one can't switch the
        // drag to it.
        selected_vertex = GetFormCloser(SelectedCF);
        if (SelectedCF) SelectedCF->offset = Pointed - Ref;
    }
    if (!Bouton[0] && FORM_MOVING == 1) FORM_MOVING = 0;
}

void FormsEditorReset() {
    FormsDeleteAll();
    FORM_MOVING = 0;
    SelectedNormal = -1;
    selected_vertex = 0;
    SELECTED_CLF = -1;
    EDIT_NORMALS = 0;
    decalx = decaly = 0.0f;
    Zoom = 12.0f;
    PARAM_DEF = 16;
    PARAM_MISC = 4;
    PARAM_RAYON = 4.0f;
    // The outlines were freed above, so both pointers must be dropped.
    SelectedCF = nullptr;
    OldCF = nullptr;
    FormsResetHeights();
}
