// Stroke recognition: a drawing of straight segments reduced to a signature
// of 16 counters by crossing it with a fixed family of probe lines at 11
// small rotations; signatures kept in 8,192 labelled slots. Process-wide,
// never reset.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/maths.h"

enum { RECG_SLOTS = 8192, RECG_BINS = 16, RECG_MAX_LINES = 1024, RECG_TEMPLATES = 72 };

struct RecgSignature {
    int32_t bin[RECG_BINS];
};

struct RecgLine {
    CVector a, b;
};

extern RecgSignature recgshapes[RECG_SLOTS];
extern int recgaffect[RECG_SLOTS];
extern int NBRECG;
extern RecgLine lines[RECG_MAX_LINES];
extern int NB;
extern CVector ptIntersection;
extern const int KOEF[RECG_BINS];
// The registered arrays of start and end points and the points each holds
// (a segment past them is not read); a host's own arrays set the counts
// with them. The arrays of a released program are forgotten.
extern float *recgstart;
extern float *recgend;
extern int recgstartpoints;
extern int recgendpoints;
// Held by every stroke built-in for its whole call: the tables, the working
// copy, NB and ptIntersection are shared by script threads and the main
// thread, and one signature computation must finish before the next starts.
std::mutex &RecgTableLock();

// A built-in template: {label, segment count} and its segments
// {x1, y1, x2, y2}, normalised to the unit square.
struct RecgTemplate {
    const int *basedata;
    const float (*vects)[4];
};
extern const RecgTemplate recg_templates[RECG_TEMPLATES];
// Loads the built-in templates into slots 0 to 71 with their labels, with
// the current probe count; the working copy is left holding template 71.
int RecgLoadTemplates();


// Signature of nb segments (start and end points of three floats each) with
// n probes; the normalised drawing is left in `lines`. At most 1,024
// segments are taken.
void processrecg(const float *start, const float *end, int nb, RecgSignature *out, int n);
// Crossing of probe a-b with segment c-d (only x and y used): 1 and the
// point in `ptIntersection`, or 0.
int segintersect(const CVector &a, const CVector &b, const CVector &c, const CVector &d);
// Distance of a new signature h to a stored one s: 0 when equal.
int RecgDistance(const RecgSignature &h, const RecgSignature &s);

// Triangles of a thick line from p1 to p2 with half-widths r1 at the start
// and r2 at the end: the body, then a half disc of m triangles at each end,
// m = (int)(max(r1, r2) / 8 + 4): none when that count is not a number or
// leaves the int range (as the conversion gives it), at most RECG_MAX_ROUND
// (a half-width past 500,000 pixels, where more triangles change nothing a
// window shows and a line would take the frame for ever). Corners go to
// `out` three by three; returns the number of triangles. A line of no
// length is drawn across the x axis, so it still shows as a disc.
enum { RECG_MAX_ROUND = 65536 };
int ThickLineTriangles(CVector2 p1, CVector2 p2, float r1, float r2, std::vector<CVector2> *out);
// Draws that thick line in 2D screen coordinates with blending by source
// alpha, on the plain quad texture, depth test off.
void Drawlinestuff(float x1, float y1, float x2, float y2, float r1, float r2, float r, float g,
                   float b, float a);
