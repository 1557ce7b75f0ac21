// The outline editor's script built-ins: creation parameters and shapes,
// combinations, selection, editing through indexes, the forms file, the
// view, the drawing of the grid and the outlines, and the per-frame
// interaction step. Indexes outside their counts, a missing selected or old
// outline and point counts outside 0 .. 4,096 make a built-in do nothing
// and return 0.
#include "edit/form_editor.h"

#include "mesh/form_boolean.h"
#include "mesh/forms_file.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

#include <cstdio>
#include <cstring>

namespace {

int I(Variable *p, int k) { return p[k].int_value; }
float F(Variable *p, int k) { return p[k].float_value; }

// Writes all three components, so the script's vector needs room for three floats; a parameter
// without storage is left alone.
void PutVector(Variable *p, int k, float x, float y, float z) {
    float *s = p[k].float_storage;
    if (!s) return;
    s[0] = x;
    s[1] = y;
    s[2] = z;
}

// Reads x and y and ignores z. On false neither output is written, so a caller tests the result
// before using them.
bool GetVector(Variable *p, int k, float *x, float *y) {
    const float *s = p[k].float_storage;
    if (!s) return false;
    *x = s[0];
    *y = s[1];
    return true;
}

// Point n of an outline, or null.
CVector2 *PointOf(CForm *f, int n) { return f && f->has(n) ? &f->points[n] : nullptr; }

// Appends a group holding a copy of f with offset (0, 0).
void NewGroupFromCopy(const CForm *f) {
    CForm *o = FormsNewGroupWith(nullptr);
    o->tag = f->tag;
    o->copy(const_cast<CForm *>(f));
}

// The combinations need two different outlines. Selecting the same outline twice makes SelectedCF
// and OldCF equal, and a combination then does nothing.
bool Operands() { return SelectedCF && OldCF && SelectedCF != OldCF; }

// --- Drawing -----------------------------------------------------------------

bool DrawSetup() {
    // Tested before the first renderer call, so nothing is changed or drawn until OpenGL is ready;
    // callers stop on false.
    if (!Render.openglReady) return false;
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    Render.LoadViewMatrix(FormsViewMatrix());
    CMatrix id;
    id.Id();
    Render.LoadWorldMatrix(id);
    // With depth testing off, drawing order alone decides what shows on top, and DrawOutline
    // relies on this when it lays coloured lines over black ones.
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetTexture(1023);
    return true;
}

// The marker of point i: red for the picked point of the selected outline,
// blue for its other points, black on every other outline.
void PointMarker(CForm *f, int i) {
    // The index i must already be valid: DrawOutline passes only values below its limited point
    // count. selected_vertex is an index without an outline of its own, so it counts only when f
    // is the selected one.
    if (f == SelectedCF) {
        if (i == selected_vertex) FormDrawPoint(MakeVector(f->points[i].x, f->points[i].y, 0), 1, 0, 0);
        else FormDrawPoint(MakeVector(f->points[i].x, f->points[i].y, 0), 0, 0, 1);
    } else {
        FormDrawPoint(MakeVector(f->points[i].x, f->points[i].y, 0), 0, 0, 0);
    }
}

// Points are stored relative to the outline's offset, so the offset goes into the world matrix and
// the lines below use the raw point values. The matrix stays loaded on return; whatever is drawn
// next must load its own.
void DrawOutline(CForm *f) {
    CMatrix w;
    w.Id();
    w.Translation(f->offset.x, f->offset.y, 0.0f);
    Render.LoadWorldMatrix(w);
    // The count is forced into 0 to FORM_MAX_POINTS so that the loop stays inside the points array
    // whatever nb holds.
    const int n = f->nb < 0 ? 0 : (f->nb > FORM_MAX_POINTS ? FORM_MAX_POINTS : f->nb);
    const bool open = f->tag == 1;
    // Tag 1 means open, any other value closed. Four points give 3 segments when open and 4 when
    // closed, the last from point 3 back to point 0 through the % n. With no points the loop never
    // runs, so there is no division by zero.
    const int segments = open ? n - 1 : n;
    for (int i = 0; i < segments; i++) {
        const CVector2 a2 = f->points[i], b2 = f->points[(i + 1) % n];
        const CVector a = MakeVector(a2.x, a2.y, 0), b = MakeVector(b2.x, b2.y, 0);
        Render.SetTexture(1023);
        if (DRAWPOINTSFORMS) PointMarker(f, i);
        if (f == SelectedCF && DRAWPOINTSFORMS2) {
            // Thickens the selected outline: eight shifted black lines and a central one form a
            // dark band, which the coloured line drawn afterwards covers in the middle. The shifts
            // shrink as Zoom grows; at Zoom 2 they are 0.01 and 0.005.
            const float s1 = 0.02f / Zoom, s2 = 0.01f / Zoom;
            const CVector shifts[8] = {MakeVector(s1, 0, 0), MakeVector(-s1, 0, 0), MakeVector(0, s1, 0),
                                       MakeVector(0, -s1, 0), MakeVector(s2, 0, 0), MakeVector(-s2, 0, 0),
                                       MakeVector(0, s2, 0), MakeVector(0, -s2, 0)};
            for (const CVector &s : shifts) Render.Line(a + s, b + s, 0, 0, 0);
            Render.Line(a, b, 0, 0, 0);
        }
        if (f == SelectedCF) Render.Line(a, b, FORMS_R, FORMS_G, FORMS_B);
        else if (f == OldCF) Render.Line(a, b, 1, 0, 1);
        else Render.Line(a, b, 0, 1, 1);
        if (DRAWNORMALSFORMS) {
            // The segment's direction turned a quarter clockwise. From (0, 0) to (2, 0) this gives
            // (0, -2), normalised to (0, -1), and the line starts at the midpoint (1, 0). On a
            // counterclockwise outline the normals therefore point outwards.
            CVector2 nrm = MakeVector2(b2.y - a2.y, a2.x - b2.x);
            nrm.Normalise();
            const CVector m = MakeVector((a2.x + b2.x) * 0.5f, (a2.y + b2.y) * 0.5f, 0);
            // Each segment's normal is drawn as long as the len entry of its starting point, the
            // value scripts change through script_form_selset_len.
            const float l = f->len[i];
            Render.Line(m, MakeVector(m.x + nrm.x * l, m.y + nrm.y * l, 0), 0, 0.5f, 0);
        }
    }
    // The loop marks the starting point of each segment. An open outline has no segment starting
    // at its last point, so that one is marked here; a closed outline already has all its markers.
    if (open && n > 0 && DRAWPOINTSFORMS) PointMarker(f, n - 1);
}

}  // namespace

void FormDrawPoint(CVector p, float r, float g, float b) {
    const float h = 0.1f;
    const CVector a = MakeVector(p.x - h, p.y - h, p.z), c = MakeVector(p.x + h, p.y - h, p.z);
    const CVector d = MakeVector(p.x + h, p.y + h, p.z), e = MakeVector(p.x - h, p.y + h, p.z);
    Render.SetTexture(1023);
    Render.Line(a, c, r, g, b);
    Render.Line(c, d, r, g, b);
    Render.Line(d, e, r, g, b);
    Render.Line(e, a, r, g, b);
}

// --- Parameters and shapes ------------------------------------------------------

int script_form_param_get_def(Variable *) { return PARAM_DEF; }
int script_form_param_set_def(Variable *p) {
    PARAM_DEF = I(p, 0);
    return 0;
}
int script_form_param_get_misc(Variable *) { return PARAM_MISC; }
int script_form_param_set_misc(Variable *p) {
    PARAM_MISC = I(p, 0);
    return 0;
}
int script_form_param_get_rayon(Variable *) { return BuiltinTrunc(PARAM_RAYON); }
// Scripts give and get the radius as an int, although it is kept as a float for the shape calls.
int script_form_param_set_rayon(Variable *p) {
    PARAM_RAYON = (float)I(p, 0);
    return 0;
}

// In the creation built-ins FormsNewGroupWith(nullptr) returns the new group's outline, and the
// shape call fills it in place from the PARAM_ values current at that moment. Parameters must
// therefore be set before the shape is created; later changes do not reach it.
int script_form_create_circle(Variable *) {
    FormsNewGroupWith(nullptr)->circle(PARAM_RAYON, PARAM_DEF);
    return 0;
}
int script_form_create_quad(Variable *) {
    FormsNewGroupWith(nullptr)->quad(PARAM_RAYON, PARAM_RAYON);
    return 0;
}
int script_form_create_spiral(Variable *) {
    FormsNewGroupWith(nullptr)->spiral(PARAM_DEF, PARAM_MISC, PARAM_RAYON);
    return 0;
}
int script_form_create_tri(Variable *) {
    FormsNewGroupWith(nullptr)->tri(PARAM_RAYON);
    return 0;
}
// The copy keeps the selected outline's tag.
int script_form_create_copy(Variable *) {
    if (SelectedCF) NewGroupFromCopy(SelectedCF);
    return 0;
}
int script_form_subdivise(Variable *) {
    if (SelectedCF) FormsNewGroupWith(nullptr)->subdivise(SelectedCF);
    return 0;
}

// --- Combinations -------------------------------------------------------------

int script_forms_add(Variable *) {
    // The combination leaves its outcome in the shared Result, which is then given to a new group,
    // so the two calls must stay in this order.
    if (!Operands()) return 0;
    Add(SelectedCF, OldCF);
    FormsNewGroupWith(&Result);
    return 0;
}
int script_forms_merge(Variable *) {
    if (!Operands()) return 0;
    // This global is the only difference between merging and subtracting, so it has to be set
    // before each Boolean call; it keeps the value of the previous operation.
    BOOLEAN_ADD = 1;
    Boolean(SelectedCF, OldCF);
    FormsNewGroupWith(&Result);
    return 0;
}
int script_forms_subtract(Variable *) {
    if (!Operands()) return 0;
    BOOLEAN_ADD = 0;
    Boolean(SelectedCF, OldCF);
    FormsNewGroupWith(&Result);
    return 0;
}

// --- The selected outline ------------------------------------------------------

int script_form_tag(Variable *) {
    // Switches between open and closed using the lowest bit only: 0 becomes 1, 1 becomes 0, and
    // higher bits are dropped, so 2 becomes 1 and 3 becomes 0.
    if (SelectedCF) SelectedCF->tag = (SelectedCF->tag & 1) ^ 1;
    return 0;
}
int script_form_invert(Variable *) {
    if (SelectedCF) SelectedCF->reverse();
    return 0;
}
int script_selected_cf_num(Variable *) { return SELECTED_CLF; }
int script_form_delete(Variable *p) {
    FormsDeleteGroup(I(p, 0));
    return 0;
}
int script_edit_normals(Variable *p) {
    EDIT_NORMALS = I(p, 0);
    return 0;
}
int script_form_scale(Variable *p) {
    FORM_SCALE(SelectedCF, F(p, 0), F(p, 1));
    return 0;
}
int script_form_rotate(Variable *p) {
    FORM_ROTATE(SelectedCF, F(p, 0));
    return 0;
}
// Starts an empty outline, open while it is being drawn, and selects it. OldCF is not updated
// here, unlike in script_form_select. EDIT_FORM stays 1 until one of the two end built-ins clears
// it.
int script_form_startedit(Variable *) {
    CForm *f = FormsNewGroupWith(nullptr);
    f->nb = 0;
    f->tag = 1;
    SelectedCF = f;
    EDIT_FORM = 1;
    return 0;
}
// Ends the edit with the outline left open. It acts on whatever is selected at this moment, which
// need not be the outline script_form_startedit made, and a second call does nothing because
// EDIT_FORM is already 0.
int script_form_endedit(Variable *) {
    if (!EDIT_FORM) return 0;
    if (SelectedCF) {
        SelectedCF->tag = 1;
        SelectedCF->resetLengths();
    }
    EDIT_FORM = 0;
    return 0;
}
int script_form_endeditclose(Variable *) {
    if (!EDIT_FORM) return 0;
    EDIT_FORM = 0;
    if (SelectedCF) {
        // Tag 0 makes the outline closed, so it is drawn with a segment from its last point back
        // to its first.
        SelectedCF->tag = 0;
        SelectedCF->resetLengths();
    }
    return 0;
}
// Moves a single point of the selected outline by the given amounts, not the whole outline; its
// offset stays as it is.
int script_form_translate(Variable *p) {
    if (CVector2 *v = PointOf(SelectedCF, I(p, 0))) {
        v->x += F(p, 1);
        v->y += F(p, 2);
    }
    return 0;
}
int script_form_getvertex(Variable *) { return selected_vertex; }

// --- Image file name and forms file -----------------------------------------------

int script_form_setimage(Variable *p) {
    const char *s = p[0].string_value;
    if (!s) return 0;
    const size_t n = strnlen(s, BUILTIN_TEXT_SIZE - 1);
    // Clearing the whole buffer first supplies the terminating NUL, as at most BUILTIN_TEXT_SIZE -
    // 1 characters are copied.
    memset(str_image_filename, 0, sizeof str_image_filename);
    memcpy(str_image_filename, s, n);
    return 0;
}
int script_form_getimage(Variable *p) {
    char *d = p[0].string_value;
    if (!d) return 0;
    const size_t n = strnlen(str_image_filename, BUILTIN_TEXT_SIZE - 1);
    // The script's text needs room for BUILTIN_TEXT_SIZE bytes, the longest name plus its NUL.
    // memmove allows the two buffers to overlap.
    memmove(d, str_image_filename, n);
    d[n] = 0;
    return 0;
}

namespace {
// "%s/forms.dat" under the executable and data folder; with no folder
// set, the current folder rather than the file system's root.
void FormsPath(char *out, size_t size) {
    // The bounded length and the %.*s below keep the read inside ExecutablePath even if its text
    // fills the array without a NUL.
    const int n = (int)strnlen(ExecutablePath, sizeof ExecutablePath);
    if (n == 0) snprintf(out, size, "forms.dat");
    else snprintf(out, size, "%.*s/forms.dat", n, ExecutablePath);
}
}  // namespace

int script_form_backup(Variable *) {
    char path[1100];
    FormsPath(path, sizeof path);
    FormsBackupTo(path);
    return 0;
}
int script_form_restore(Variable *) {
    char path[1100];
    FormsPath(path, sizeof path);
    FormsRestoreFrom(path);
    return 0;
}

// --- Positions -------------------------------------------------------------------

int script_form_get_coo(Variable *p) {
    if (SelectedCF) PutVector(p, 0, SelectedCF->offset.x, SelectedCF->offset.y, 0.0f);
    return 0;
}
int script_form_get_pointed(Variable *p) {
    const CVector2 v = FormPointer(false);
    PutVector(p, 0, v.x, v.y, 0.0f);
    return 0;
}

// --- Index access --------------------------------------------------------------------

int script_form_nb_clforms(Variable *) { return Formes.Length; }
int script_form_nb_forms_in_clform(Variable *p) {
    CLForm *g = FormsGroup(I(p, 0));
    return g ? g->forms.Length : 0;
}
int script_form_func1(Variable *p) {
    if (CForm *f = FormsOutline(I(p, 0), I(p, 1))) f->del(I(p, 2));
    return 0;
}
int script_form_func2(Variable *p) {
    if (CVector2 *v = PointOf(FormsOutline(I(p, 0), I(p, 1)), I(p, 2))) PutVector(p, 3, v->x, v->y, 0.0f);
    return 0;
}
int script_form_func3(Variable *p) {
    CVector2 *v = PointOf(FormsOutline(I(p, 0), I(p, 1)), I(p, 2));
    float x, y;
    // x and y have values only when GetVector succeeds, so it must stay in this condition, ahead
    // of Init.
    if (v && GetVector(p, 3, &x, &y)) v->Init(x, y);
    return 0;
}
// Counts above 4,096 or below 0 are refused.
int script_form_func4(Variable *p) {
    CForm *f = FormsOutline(I(p, 0), I(p, 1));
    const int nb = I(p, 2);
    // Only the count changes. Raising it from 3 to 5 brings in points 3 and 4 with whatever the
    // array already holds.
    if (f && nb >= 0 && nb <= FORM_MAX_POINTS) f->nb = nb;
    return 0;
}
int script_form_func5(Variable *p) {
    if (CForm *f = FormsOutline(I(p, 0), I(p, 1))) f->tag = I(p, 2);
    return 0;
}
// Appends an empty, closed outline to a group and returns its index. A result of 0 means either
// the group's first outline or that the group does not exist.
int script_form_func6(Variable *p) {
    CLForm *g = FormsGroup(I(p, 0));
    if (!g) return 0;
    CForm *f = g->forms.InsertLast();
    f->nb = 0;
    f->tag = 0;
    return g->forms.Length - 1;
}
int script_form_func7(Variable *) {
    Formes.InsertLast();
    return Formes.Length - 1;
}
int script_form_select(Variable *p) {
    // An empty group selects nothing; an outline index outside the group
    // changes nothing.
    CLForm *g = FormsGroup(I(p, 0));
    if (!g) return 0;
    CForm *f = FormsOutline(I(p, 0), I(p, 1));
    if (g->forms.Length > 0 && !f) return 0;
    // The previous selection becomes the old outline, so selecting A and then B sets up the
    // combinations with B selected and A old. Selecting an empty group next leaves B old and
    // nothing selected.
    OldCF = SelectedCF;
    SelectedCF = f;
    return 0;
}
int script_form_getcloser(Variable *) { return GetFormCloser(SelectedCF); }

// --- Selected and old outline points -----------------------------------------------

int script_form_selget_nb(Variable *) { return SelectedCF ? SelectedCF->nb : 0; }
int script_form_selget_point(Variable *p) {
    if (CVector2 *v = PointOf(SelectedCF, I(p, 0))) PutVector(p, 1, v->x, v->y, 0.0f);
    return 0;
}
float script_form_selget_len(Variable *p) {
    return SelectedCF && SelectedCF->has(I(p, 0)) ? SelectedCF->len[I(p, 0)] : 0.0f;
}
int script_form_oldget_nb(Variable *) { return OldCF ? OldCF->nb : 0; }
int script_form_oldget_point(Variable *p) {
    if (CVector2 *v = PointOf(OldCF, I(p, 0))) PutVector(p, 1, v->x, v->y, 0.0f);
    return 0;
}
float script_form_oldget_len(Variable *p) { return OldCF && OldCF->has(I(p, 0)) ? OldCF->len[I(p, 0)] : 0.0f; }
// Takes x and y as two separate floats, where script_form_func3 takes a vector.
int script_form_selset_point(Variable *p) {
    if (CVector2 *v = PointOf(SelectedCF, I(p, 0))) v->Init(F(p, 1), F(p, 2));
    return 0;
}
int script_form_selset_len(Variable *p) {
    if (SelectedCF && SelectedCF->has(I(p, 0))) SelectedCF->len[I(p, 0)] = F(p, 1);
    return 0;
}

// --- Interaction, view and drawing -----------------------------------------------------

int script_form_shaper_editor(Variable *) {
    FormShaperStep();
    return 0;
}
int script_forms_setview(Variable *p) {
    decalx = F(p, 0);
    decaly = F(p, 1);
    Zoom = F(p, 2);
    return 0;
}
int script_form_drawgrid(Variable *) {
    if (!DrawSetup()) return 0;
    // Gives 65 lines each way, 1.5 apart. The outermost lie at 32 x 1.5 = 48, exactly where the
    // crossing lines end, so the grid closes into a square.
    for (int i = -32; i <= 32; i++) {
        const float b = 1.5f * (float)i;
        Render.Line(MakeVector(b, -48, 0), MakeVector(b, 48, 0), 0.2f, 0.2f, 0.2f);
        Render.Line(MakeVector(-48, b, 0), MakeVector(48, b, 0), 0.2f, 0.2f, 0.2f);
    }
    return 0;
}
int script_forms_draw(Variable *p) {
    CLForm *g = FormsGroup(I(p, 0));
    // The group is looked up first, so a wrong index leaves the render state untouched.
    if (!g || !DrawSetup()) return 0;
    // Outlines are drawn in list order, later ones over earlier ones. Each loads its own world
    // matrix, so offsets do not add up.
    for (CElement<CForm> *e = g->forms.First; e; e = e->next) DrawOutline(&e->data);
    return 0;
}
int script_form_draw(Variable *p) {
    CForm *f = FormsOutline(I(p, 0), I(p, 1));
    if (!f || !DrawSetup()) return 0;
    DrawOutline(f);
    return 0;
}
// The three options are flags read by DrawOutline, any value but 0 turning them on: normals, point
// markers, and the thick band under the selected outline.
int script_form_drawoption1(Variable *p) {
    DRAWNORMALSFORMS = I(p, 0);
    return 0;
}
int script_form_drawoption2(Variable *p) {
    DRAWPOINTSFORMS = I(p, 0);
    return 0;
}
int script_form_drawoption3(Variable *p) {
    DRAWPOINTSFORMS2 = I(p, 0);
    return 0;
}
int script_form_reset(Variable *) {
    FormsEditorReset();
    return 0;
}
