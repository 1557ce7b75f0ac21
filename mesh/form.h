// Flat 2D outlines of the profile-form editor: CForm (a polyline or closed
// polygon of up to 4,096 points with one length per point and an offset),
// CLForm (a group of outlines), the process-wide list of groups Formes and
// the selection globals that the editor built-ins, the outline booleans, the
// forms file and the sweeps read. Main thread only.
//
// Outlines run counter-clockwise when their interior lies to the left of
// each segment. An outline is open when its tag is 1 and closed otherwise
// (the sweep alone takes every non-zero tag as open).
#pragma once

#include "core/clist.h"
#include "core/maths.h"

#include <cstdint>
#include <vector>

enum { FORM_MAX_POINTS = 4096 };

struct CForm {
    CVector2 points[FORM_MAX_POINTS];
    int32_t nb;                 // points in use, 0 to FORM_MAX_POINTS
    int32_t tag;                // 1 open polyline, otherwise closed
    CVector2 offset;            // translation of the whole outline
    int32_t reserved;           // carried through the forms file only
    float len[FORM_MAX_POINTS]; // per point: normal length, sweep scale

    // Offset (0, 0), reserved 0; the outline starts empty (nb 0, tag 0)
    // with its points and lengths zeroed, so that no field is ever read
    // unset.
    CForm();
    // The same starting values for an outline in zero storage (a static
    // one), where nothing needs writing.
    enum ZeroStorage { ZERO_STORAGE };
    explicit CForm(ZeroStorage) {}
    ~CForm() { nb = 0; }
    CForm(const CForm &) = default;
    CForm &operator=(const CForm &) = default;

    // The points and count of src, lengths reset to 1; tag, offset and
    // reserved kept.
    void copy(CForm *src);
    // The corner-cut form of src (two points at one and two thirds of every
    // segment, the closing one included for a closed src), with src's tag;
    // at most FORM_MAX_POINTS points are kept. src may be this outline.
    void subdivise(CForm *src);
    void reverse();
    // n-point open spiral of `turns` turns whose radius grows to r.
    void spiral(int n, int turns, float r);
    // n-point closed circle of radius r.
    void circle(float r, int n);
    // Closed equilateral triangle of side r.
    void tri(float r);
    // Closed rectangle of half-sizes a and b.
    void quad(float a, float b);
    // Removes point i when 0 <= i < nb and nb >= 2; lengths stay at their
    // indexes.
    void del(int i);
    // Removes repeated points and points where the outline goes straight on
    // or turns back (tolerance SMALLF3), taking the outline as closed.
    // Stops once fewer than three points are left.
    void optimize();
    int getNb() const { return nb; }
    CVector2 *getArray() { return points; }
    float *getArrayLength() { return len; }
    // Sets every length below nb to 1.
    void resetLengths();
    // Whether 0 <= i < nb.
    bool has(int i) const { return i >= 0 && i < nb; }
};

struct CLForm {
    CList<CForm> forms;
};

// All groups, in creation order; never freed at exit.
extern CList<CLForm> Formes;
// The selected outline and the previously selected one (null when none).
extern CForm *SelectedCF;
extern CForm *OldCF;
// Index in Formes of the group of the outline chosen by picking, -1 none.
extern int32_t SELECTED_CLF;

// The simplification of CForm::optimize on a closed outline of any size.
void FormOptimizePoints(std::vector<CVector2> &points);

// Multiplies every x by sx and every y by sy.
void FORM_SCALE(CForm *f, float sx, float sy);
// Rotates every point about the origin by `degrees` (clockwise in a y-up
// view for a positive angle).
void FORM_ROTATE(CForm *f, float degrees);

// Group n of Formes (0 .. count - 1), or null.
CLForm *FormsGroup(int n);
// Outline cf of group clf (both 0 .. count - 1), or null.
CForm *FormsOutline(int clf, int cf);
// Whether the outline is held by group g.
bool FormsGroupHolds(CLForm *g, const CForm *f);
// Removes a group as CList<CLForm>::Del does (n <= 0 the first, past the
// last nothing); SelectedCF and OldCF are cleared when they point into it.
void FormsDeleteGroup(int n);
// Frees every group; the selection is cleared and SELECTED_CLF is -1.
void FormsDeleteAll();
// A new group appended at the end of Formes with one outline copied from
// f (null: an empty outline); returns that outline.
CForm *FormsNewGroupWith(const CForm *f);
