/*
 * Turns the characters of a FreeType font into solid 3D meshes, one per character code, and keeps
 * them for reuse. init starts the library, load or loadMemory then opens a face, and getChar
 * returns the kept mesh or has genChar build it. genChar flattens the contours into points, groups
 * outer contours with their holes, triangulates the groups for the front and back, and joins rings
 * of contour points for the sides. What setParams stores goes into a mesh as it is built, so
 * finished ones do not change. Building alters OutlineCapacity, SMALLF2 and SMALLF3, so two glyphs
 * cannot be built at once.
 */
#include "gui/text3d.h"

#include "mesh/figure.h"
#include "mesh/object3d.h"
#include "mesh/triangulation.h"
#include "render/vertex_buffer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

CFont3DManager gen3d;

// True when each edge of a lies within b grown by 1.1 on every side. genChar's coordinates are in
// ems, so there the slack is more than a whole em: the test rejects only contours far apart and
// leaves the decision to the point test.
bool FONT3D_BOX_Inclusion_basic(FONT3D_BOX *a, FONT3D_BOX *b) {
    const float g = 1.1f;
    return a->x1 > b->x1 - g && a->x1 < b->x2 + g && a->x2 > b->x1 - g && a->x2 < b->x2 + g && a->z1 > b->z1 - g &&
           a->z1 < b->z2 + g && a->z2 > b->z1 - g && a->z2 < b->z2 + g;
}

// The arguments are swapped: this asks whether b lies in the grown a.
bool FONT3D_BOX_Inclusion(FONT3D_BOX *a, FONT3D_BOX *b) { return FONT3D_BOX_Inclusion_basic(b, a); }

namespace {
FT_Face Face(const CFont3DManager *m) { return (FT_Face)m->face; }

inline CVector2 Mid(CVector2 a, CVector2 b) {
    CVector2 m;
    m.Init(0.5f * (a.x + b.x), 0.5f * (a.y + b.y));
    return m;
}

// Points the outline store of the glyph being made can hold.
int OutlineCapacity = FONT3D_MAX_POINTS;

// Writes p as the next outline vertex (X = p.x, Z = p.y) and appends its
// index to the outline; false when the store is full.
bool Emit(CVector2 p, CFigure *outline, CVertex *vertices, int *count) {
    // The second limit holds even if OutlineCapacity is set higher. On failure nothing is written
    // and count stays as it was.
    if (*count >= OutlineCapacity || *count >= FONT3D_MAX_POINTS) return false;
    CVertex &v = vertices[*count];
    v = CVertex{};
    v.Stok.Init(p.x, 0.0f, p.y);
    outline->Add(*count);
    (*count)++;
    return true;
}

// Unit vector of (x, z), or (0, 0) for a zero vector.
inline void Unit(float &x, float &z) {
    const float l = std::sqrt(x * x + z * z);
    if (l > 0.0f) x /= l, z /= l;
    else x = z = 0.0f;
}
}  // namespace

CFont3DManager::CFont3DManager() {
    for (int i = 0; i < 256; i++) {
        glyphs[i] = nullptr;
        glyphBuffers[i][0] = glyphBuffers[i][1] = nullptr;
        advances[i] = 0.0f;
        tops[i] = 0.0f;
    }
    ResetParts();
}

CFont3DManager::~CFont3DManager() {
    // Meshes only: the renderer's buffers go with its context.
    for (int i = 0; i < 256; i++)
        if (glyphs[i]) {
            glyphs[i]->Free();
            delete glyphs[i];
            glyphs[i] = nullptr;
        }
    if (stringMesh) {
        stringMesh->Free();
        delete stringMesh;
        stringMesh = nullptr;
    }
    // The face must go first: closing the library also frees its faces, and FT_Done_Face would
    // then work on freed memory.
    if (face) FT_Done_Face(Face(this));
    face = nullptr;
    if (library) FT_Done_FreeType((FT_Library)library);
    library = nullptr;
}

// Part 0 is the face at +halfDepth, part 1 the one at -halfDepth, and 2 to 4 belong to the sides.
// An envTextures entry of -1 means none, as genChar tests for >= 0.
void CFont3DManager::ResetParts() {
    for (int p = 0; p < 5; p++) {
        colours[p].Init(1, 1, 1, 1);
        textures[p] = 0;
        envTextures[p] = -1;
    }
}

// Forgets the glyph pointers without freeing them, so it must run before the first glyph is made
// or after clean. If FreeType does not start, library stays null and both loaders return 0.
void CFont3DManager::init(int) {
    if (!library) {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) == 0) library = lib;
    }
    for (int i = 0; i < 256; i++) {
        glyphs[i] = nullptr;
        glyphBuffers[i][0] = glyphBuffers[i][1] = nullptr;
    }
    ResetParts();
}

// Leaves the slot null, which makes getChar build the glyph again. The advance and top stay.
void CFont3DManager::FreeGlyph(int i) {
    if (glyphs[i]) {
        glyphs[i]->Free();
        delete glyphs[i];
        glyphs[i] = nullptr;
    }
    for (CVertexBuffer *&vb : glyphBuffers[i])
        if (vb) {
            vb->Release();
            delete vb;
            vb = nullptr;
        }
}

void CFont3DManager::FreeString() {
    if (stringMesh) {
        stringMesh->Free();
        delete stringMesh;
        stringMesh = nullptr;
    }
    for (CVertexBuffer *&vb : stringBuffers)
        if (vb) {
            vb->Release();
            delete vb;
            vb = nullptr;
        }
}

// The face stays open and the sizes from setParams stay set, so getChar can go on at once; colours
// and textures return to their defaults.
void CFont3DManager::clean() {
    for (int i = 0; i < 256; i++) FreeGlyph(i);
    ResetParts();
    FreeString();
}

namespace {
// 128 pixels per em and the face's top at that size: false when the size
// cannot be set.
bool Sized(FT_Face f, int *ascent) {
    // FreeType counts in 64ths: 8192 / 64 = 128, and with no resolution given a point is a pixel.
    // Adding 63 before the shift rounds the ascent up: 6400 gives 100, 6401 gives 101.
    if (FT_Set_Char_Size(f, 8192, 0, 0, 0) != 0) return false;
    *ascent = (int)((FT_MulFix(f->bbox.yMax, f->size->metrics.y_scale) + 63) >> 6);
    return true;
}
}  // namespace

// The old face is closed before anything is checked, so a failed load leaves no font. Meshes made
// from the old face stay in use until clean is called.
int CFont3DManager::load(const char *path) {
    if (face) FT_Done_Face(Face(this));
    face = nullptr;
    if (!library || !path) return 0;
    FT_Face f = nullptr;
    if (FT_New_Face((FT_Library)library, path, 0, &f) != 0 || !f) return 0;
    if (!Sized(f, &ascent)) {
        FT_Done_Face(f);
        return 0;
    }
    face = f;
    return 1;
}

// FreeType reads from data for as long as the face is open and does not copy it, so the caller
// must keep the buffer until the next load or the destructor.
int CFont3DManager::loadMemory(const unsigned char *data, long size) {
    if (face) FT_Done_Face(Face(this));
    face = nullptr;
    if (!library || !data || size <= 0) return 0;
    FT_Face f = nullptr;
    if (FT_New_Memory_Face((FT_Library)library, data, size, 0, &f) != 0 || !f) return 0;
    if (!Sized(f, &ascent)) {
        FT_Done_Face(f);
        return 0;
    }
    face = f;
    return 1;
}

// For the parts 0 to 4, value is passed on as the kind, with 0 as its setting: setParams(2, 1)
// makes part 2 black.
void CFont3DManager::setParams(unsigned type, unsigned value) {
    if (type <= 4) {
        setParams(type, value, 0);
        return;
    }
    setParams(type, value, value);
}

void CFont3DManager::setParams(unsigned type, unsigned kind, unsigned value) {
    if (type <= 4) {
        switch (kind) {
        case 0: textures[type] = (int)value; break;
        case 1:
            // Red is in the lowest byte: 0xFF8000 gives red 0, green 128 / 255 and blue 1. Alpha
            // is fixed at 1.
            colours[type].Init((float)(value & 255) / 255.0f, (float)((value >> 8) & 255) / 255.0f,
                               (float)((value >> 16) & 255) / 255.0f, 1.0f);
            break;
        // 0xFFFFFFFF becomes -1 here, which turns the environment texture off again.
        case 2: envTextures[type] = (int)value; break;
        default: break;
        }
        return;
    }
    // Types 5 to 11 take their value from the second argument.
    value = kind;
    // Sizes come in thousandths: type 6 with 250 sets halfDepth to 0.25, a quarter em. Type 11 is
    // a plain number of steps.
    switch (type) {
    case 5: normals = value == 1 ? 1 : 0; break;
    case 6: halfDepth = (float)value * 0.001f; break;
    case 7: bevelWidth = (float)value * 0.001f; break;
    case 8: sideRepeat = (float)value * 0.001f; break;
    case 9: border = value == 1 ? 1 : 0; break;
    case 10: bevelRatio = (float)value * 0.001f; break;
    case 11: curveSteps = (float)value; break;
    default: break;
    }
}

// The cast keeps characters above 127 from giving a negative index. The result is null for a space
// or a glyph that could not be built, and genChar then runs again on each call. The manager owns
// the mesh.
CObject3D *CFont3DManager::getChar(char c) {
    const int i = (unsigned char)c;
    if (!glyphs[i]) genChar(c, curveSteps, 2 * border);
    return glyphs[i];
}

// Writes p0 and the points between, but not p2, which the next segment writes as its start. With 4
// steps that is p0 and t = 0.25, 0.5 and 0.75.
bool CFont3DManager::Bezier3(CVector2 p0, CVector2 p1, CVector2 p2, float steps, CFigure *outline,
                             CVertex *vertices, int *count) {
    if (!Emit(p0, outline, vertices, count)) return false;
    // Written as a negation so that a NaN also ends here with the one point.
    if (!(steps > 1.0f)) return true;
    // Past the store's size every further point would be refused anyway.
    const float limit = steps < (float)FONT3D_MAX_POINTS ? steps : (float)FONT3D_MAX_POINTS;
    const float d = 1.0f / steps;
    float t = d, u = 1.0f;
    int k = 2;
    do {
        u -= d;
        CVector2 p;
        p.Init(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y);
        if (!Emit(p, outline, vertices, count)) return false;
        t += d;
    } while ((float)(k++) < limit);
    return true;
}

// Builds the mesh for c and puts it in place of the old one. Only bit 1 of mode is read, and it
// asks for the border.
void CFont3DManager::genChar(char c, float steps, int mode) {
    FT_Face f = Face(this);
    if (!f) return;
    const int code = (unsigned char)c;
    const int withBorder = (mode & 2) ? 1 : 0;
    // A character the face does not have gives index 0, the face's own missing-glyph shape, so it
    // is built like any other.
    if (FT_Load_Glyph(f, FT_Get_Char_Index(f, (FT_ULong)code), 8) != 0) return;
    FT_GlyphSlot slot = f->glyph;
    if (code == 32) {
        // An em is 8192 units at this size, so an advance of 2048 becomes 0.25. The top is kept in
        // whole pixels instead.
        advances[code] = (float)slot->metrics.horiAdvance / 8192.0f;
        tops[code] = (float)(slot->metrics.horiBearingY >> 6);
        FreeGlyph(code);
        return;
    }
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    const FT_Outline &ol = slot->outline;
    const float advance = (float)slot->metrics.horiAdvance / 8192.0f;
    const float b = (float)(slot->metrics.horiBearingY >> 6);
    advances[code] = advance;
    tops[code] = b;

    // The outline store: every point of the outline gives at most one
    // point per curve step, and a contour one more; never past the working
    // limit. The triangulation's stores are sized once the outline is known.
    const double perPoint = steps > 1.0f ? std::ceil((double)steps) : 1.0;
    // For 20 points, 2 contours and 4 steps: 80 + 4 + 8 = 92. Worked out in double so that a huge
    // step count cannot overflow before the limit is applied.
    const double want = (double)ol.n_points * perPoint + 2.0 * ol.n_contours + 8.0;
    std::vector<CVertex> A((size_t)(want < (double)FONT3D_MAX_POINTS ? want : (double)FONT3D_MAX_POINTS));
    const int capacity = (int)A.size();

    float xmin = 100000.0f, ymax = -100000.0f;
    for (int i = 0; i < ol.n_points; i++) {
        if ((float)ol.points[i].x < xmin) xmin = (float)ol.points[i].x;
        if ((float)ol.points[i].y > ymax) ymax = (float)ol.points[i].y;
    }
    // Turns font units into ems with the left edge at 0 and up as negative z. With ymax 5760,
    // which is 90 pixels, and b 90, the top lands at -90 / 128 = -0.703 and the baseline at 0.
    auto mapped = [&](int i) {
        CVector2 p;
        p.Init(((float)ol.points[i].x - xmin) / 8192.0f,
               -((float)ol.points[i].y / 64.0f - ymax / 64.0f + b) / 128.0f);
        return p;
    };

    // The contours, flattened.
    OutlineCapacity = capacity;
    CList<CFigure> outlines;
    int count = 0;
    // The arrays below hold FONT3D_MAX_CONTOURS entries, so a glyph with more contours is given up
    // before any is read.
    bool full = ol.n_contours > FONT3D_MAX_CONTOURS;
    int start = 0;
    for (int k = 0; k < ol.n_contours && !full; k++) {
        const int end = ol.contours[k];
        CFigure *fig = outlines.InsertLast();
        // A contour whose end index is out of order or range leaves an empty figure, which is
        // dropped further down.
        if (end < start || end >= ol.n_points) {
            start = end + 1;
            continue;
        }
        bool skip = false;
        for (int i = start; i <= end && !full; i++) {
            if (skip) {
                skip = false;
                continue;
            }
            // Neighbours wrap round the contour. Tag bit 0 marks a point on the curve; two off
            // points in a row imply an on point halfway, hence the calls to Mid.
            const int P = i == start ? end : i - 1, N = i == end ? start : i + 1;
            const bool onP = ol.tags[P] & 1, onC = ol.tags[i] & 1, onN = ol.tags[N] & 1;
            const CVector2 pp = mapped(P), pc = mapped(i), pn = mapped(N);
            bool ok = true;
            // Each step writes its previous point, and the last one also closes the contour: a
            // square of points 0 to 3 gives 3, 0, 1, 2, 3.
            if (onP && onC) {
                ok = Emit(pp, fig, A.data(), &count);
                if (ok && i == end) ok = Emit(pc, fig, A.data(), &count);
            } else if (onP && !onN) {
                ok = Bezier3(pp, pc, Mid(pc, pn), steps, fig, A.data(), &count);
            } else if (onP) {
                ok = Bezier3(pp, pc, pn, steps, fig, A.data(), &count);
                // The next point is the end of this curve and has nothing of its own to write. The
                // step after it writes it as its previous point.
                skip = true;
                if (ok && i == end) ok = Emit(pn, fig, A.data(), &count);
            } else if (onC) {
                // The end of the previous curve: emitted with the next one.
            } else if (!onN) {
                ok = Bezier3(Mid(pp, pc), pc, Mid(pc, pn), steps, fig, A.data(), &count);
            } else {
                ok = Bezier3(Mid(pp, pc), pc, pn, steps, fig, A.data(), &count);
                skip = true;
                if (ok && i == end) ok = Emit(pn, fig, A.data(), &count);
            }
            if (!ok) full = true;
        }
        start = end + 1;
    }
    OutlineCapacity = FONT3D_MAX_POINTS;
    // Past the working limits the glyph gets no mesh; it keeps its advance.
    if (full) {
        FreeGlyph(code);
        return;
    }

    // These globals are changed for the geometry calls below and put back after the triangulation.
    // A return added in between would leave them changed for the rest of the program.
    const float s2 = SMALLF2, s3 = SMALLF3;
    SMALLF2 = SMALLF;
    SMALLF3 = SMALLF;
    const CVector normal = MakeVector(0, 1, 0);
    CFigure slots[FONT3D_MAX_CONTOURS];
    FONT3D_BOX boxes[FONT3D_MAX_CONTOURS];
    int nslots = 0;
    for (CFigure *fig = outlines.GetFirst(); fig; fig = outlines.GetNext()) {
        fig->OptimizeFrom(A.data());
        // An outline with no point left has no ring (its entry k would be
        // point k mod 0); every other one keeps its slot, however few.
        if (fig->Length < 1) continue;
        FONT3D_BOX bx = {1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f};
        for (int *ix = fig->GetFirst2(); ix; ix = fig->GetNext2()) {
            const CVector &p = A[(size_t)*ix].Stok;
            if (p.x < bx.x1) bx.x1 = p.x;
            if (p.z < bx.z1) bx.z1 = p.z;
            if (p.x > bx.x2) bx.x2 = p.x;
            if (p.z > bx.z2) bx.z2 = p.z;
        }
        // Copied because the list is freed below, and because the slots must be reordered.
        slots[nslots].Copy(fig);
        boxes[nslots] = bx;
        nslots++;
    }
    outlines.Free();

    bool sense[FONT3D_MAX_CONTOURS];
    for (int i = 0; i < nslots; i++) sense[i] = slots[i].Sens(1, A.data(), normal);
    // Whether slot j joins the group that slot i opens: inside its grown
    // box, some point inside it, the other winding.
    auto joins = [&](int i, int j) {
        return FONT3D_BOX_Inclusion(&boxes[i], &boxes[j]) && !slots[i].Disjoint(A.data(), normal, &slots[j]) &&
               sense[i] != sense[j];
    };
    // Whether slot j is the contour around slot i: its own box holds i's
    // box and is the larger, and it would take i into its group.
    auto area = [&](int i) { return (boxes[i].x2 - boxes[i].x1) * (boxes[i].z2 - boxes[i].z1); };
    auto around = [&](int j, int i) {
        return boxes[j].x1 <= boxes[i].x1 && boxes[j].z1 <= boxes[i].z1 && boxes[j].x2 >= boxes[i].x2 &&
               boxes[j].z2 >= boxes[i].z2 && area(j) > area(i) && joins(j, i);
    };
    // A group opens at its outer contour, which must come before its holes,
    // or the hole would open a group of its own and be filled. Some faces
    // list a hole first: the contour around it is then moved just before
    // it; every other slot keeps its place.
    for (int i = 0; i < nslots; i++) {
        // Repeats because the contour just moved to slot i may itself lie inside another. The
        // bound on moves makes sure the loop ends.
        for (int moves = 0; moves < nslots; moves++) {
            int outer = -1;
            for (int j = i + 1; j < nslots && outer < 0; j++)
                if (around(j, i)) outer = j;
            if (outer < 0) break;
            CFigure moved;
            moved.Copy(&slots[outer]);
            const FONT3D_BOX box = boxes[outer];
            const bool turn = sense[outer];
            // Runs from the back so that no slot is overwritten before it is copied. The order
            // hole, dot, outer becomes outer, hole, dot.
            for (int k = outer; k > i; k--) {
                slots[k].Copy(&slots[k - 1]);
                boxes[k] = boxes[k - 1];
                sense[k] = sense[k - 1];
            }
            slots[i].Copy(&moved);
            boxes[i] = box;
            sense[i] = turn;
        }
    }
    // Group numbers start at 1, and 0 means not placed yet.
    int group[FONT3D_MAX_CONTOURS] = {};
    int g = 1;
    for (int i = 0; i < nslots; i++) {
        if (group[i] != 0) continue;
        group[i] = g;
        // A later opener may take over a slot that already has a group, and it must. With A, its
        // hole B, an island C in B and a hole D in C, A first takes B and D; then C opens its own
        // group and takes D back.
        for (int j = i + 1; j < nslots; j++)
            if (joins(i, j)) group[j] = g;
        g++;
    }
    // Each point once, and the triangles of the joined outlines (their
    // bridges add two points per hole).
    const int room = count + 2 * nslots + 8 < FONT3D_MAX_POINTS ? count + 2 * nslots + 8 : FONT3D_MAX_POINTS;
    std::vector<CVertex> B((size_t)room);
    std::vector<CShortFace> F((size_t)room);
    int nv = 0, nf = 0;
    for (int k = 1; k < g && !full; k++) {
        CList<CFigure> list;
        int points = 0, members = 0;
        for (int i = 0; i < nslots; i++)
            if (group[i] == k) {
                list.InsertLast()->Copy(&slots[i]);
                points += slots[i].Length;
                members++;
            }
        // Checked before the call because nv and nf run on over all groups. Joined outlines give
        // points + 2 * holes - 2 triangles: an O with 40 + 40 points gives 80, within the 84 asked
        // for here.
        if (nv + points > room || nf + points + 2 * members > room) full = true;
        else Triangularisation(A.data(), &list, normal, B.data(), F.data(), &nv, &nf, room, room, 0, 0, 0, 0);
        list.Free();
    }
    SMALLF2 = s2;
    SMALLF3 = s3;
    if (full) {
        FreeGlyph(code);
        return;
    }

    // Rings: every outline's points, then its first point again.
    int nOut = 0, nE = 0;
    for (int i = 0; i < nslots; i++) {
        nOut += slots[i].Length + 1;
        nE += slots[i].Length;
    }
    // Two caps, plus two rings or four, with two triangles per edge between neighbouring rings. A
    // square (nv 4, nf 2, nOut 5, nE 4) takes 18 vertices and 12 faces plain, or 28 and 28 with
    // the border.
    const int nVert = withBorder ? 2 * nv + 4 * nOut : 2 * (nOut + nv);
    const int nFace = withBorder ? 2 * nf + 6 * nE : 2 * (nE + nf);
    CObject3D *o = new CObject3D();
    o->Init(nVert, nFace);
    const float h = halfDepth, w = bevelWidth, r = bevelRatio, R = sideRepeat;

    float bx1 = 1000000.0f, bz1 = 1000000.0f, bx2 = -1000000.0f, bz2 = -1000000.0f;
    for (int i = 0; i < nv; i++) {
        const CVector &p = B[(size_t)i].Stok;
        if (p.x < bx1) bx1 = p.x;
        if (p.z < bz1) bz1 = p.z;
        if (p.x > bx2) bx2 = p.x;
        if (p.z > bz2) bz2 = p.z;
    }
    const float ex = bx2 - bx1, ez = bz2 - bz1;
    auto vertex = [&](int i, float x, float y, float z, const CRGBA &col, float u, float v) {
        CVertex &V = o->Vertices[i];
        V = CVertex{};
        V.Stok.Init(x, y, z);
        V.Diffuse = col;
        V.Map.Init(u, v);
    };
    // The front cap fills vertices 0 to nv - 1, the back cap the next nv, and the rings follow.
    // The face indices below rely on this order. The caps share no vertices with the sides, so
    // each has its own colour and map.
    for (int i = 0; i < nv; i++) {
        const CVector &p = B[(size_t)i].Stok;
        const float u = ex > 0.0f ? (p.x - bx1) / ex : 0.0f, v = ez > 0.0f ? (p.z - bz1) / ez : 0.0f;
        vertex(i, p.x, h, p.z, colours[0], u, v);
        vertex(nv + i, p.x, -h, p.z, colours[1], u, v);
    }
    // The points of each outline in order, for the rings.
    std::vector<std::vector<int>> pts((size_t)nslots);
    for (int i = 0; i < nslots; i++)
        for (int *ix = slots[i].GetFirst2(); ix; ix = slots[i].GetNext2()) pts[(size_t)i].push_back(*ix);
    // The sideways move of point k of outline i for the border.
    auto moved = [&](int i, int k, float *x, float *z) {
        const std::vector<int> &q = pts[(size_t)i];
        const int n = (int)q.size();
        const CVector &P = A[(size_t)q[(size_t)((k - 1 + n) % n)]].Stok, &C = A[(size_t)q[(size_t)(k % n)]].Stok,
                      &N = A[(size_t)q[(size_t)((k + 1) % n)]].Stok;
        float d1x = C.x - P.x, d1z = C.z - P.z, d2x = N.x - C.x, d2z = N.z - C.z;
        Unit(d1x, d1z);
        Unit(d2x, d2z);
        // The sum of the two edge normals is 2 * cos(half the turn) long, so dividing by it twice
        // moves both edges out by w / 2. At a right angle, directions (1, 0) and (0, 1) give (1,
        // -1), and the corner moves by (w / 2, -w / 2).
        float nx = d1z + d2z, nz = -(d1x + d2x);
        const float len = std::sqrt(nx * nx + nz * nz);
        float s;
        if (len > 1e-4f) {
            nx /= len, nz /= len;
            // 1 / cos of half the turn.
            s = 2.0f / len;
        } else {
            // A reversal: out across the first segment.
            nx = d1z, nz = -d1x;
            s = 1.0f;
        }
        *x = C.x + nx * s * w * 0.5f;
        *z = C.z + nz * s * w * 0.5f;
    };
    const int nRings = withBorder ? 4 : 2;
    // Without the border there are two rings, with v going from 0 to 1. With it, two more rings
    // moved sideways come between, and v goes 0, 1, 1, 0.
    for (int ring = 0; ring < nRings; ring++) {
        float y;
        int part;
        float v;
        bool side = false;
        if (ring == 0) y = -h, part = 2, v = 0.0f;
        else if (ring == nRings - 1) y = h, part = 4, v = withBorder ? 0.0f : 1.0f;
        else if (ring == 1) y = r * h, part = 3, v = 1.0f, side = true;
        else y = (2.0f - r) * h, part = 3, v = 1.0f, side = true;
        int at = 2 * nv + ring * nOut;
        for (int i = 0; i < nslots; i++) {
            const int n = (int)pts[(size_t)i].size();
            // Goes on to k = n, the first point again with u = R. Without that extra point the
            // last edge would run the texture backwards to 0. moved gives the same shift for both,
            // so the ring stays closed.
            for (int k = 0; k <= n; k++) {
                const CVector &p = A[(size_t)pts[(size_t)i][(size_t)(k % n)]].Stok;
                float x = p.x, z = p.z;
                if (side) moved(i, k, &x, &z);
                vertex(at++, x, y, z, colours[part], (float)k * R / (float)n, v);
            }
        }
    }

    // Faces.
    auto face = [&](int fi, int a, int bb, int cc, int part) {
        CFace &Fc = o->Faces[fi];
        Fc = CFace{};
        Fc.Init(a, bb, cc);
        Fc.f01 = Fc.f12 = Fc.f20 = -2;
        // An environment texture takes precedence over the plain one. Either number must fit in 16
        // bits.
        if (envTextures[part] >= 0) {
            Fc.nT = (int16_t)envTextures[part];
            Fc.Tag = 1;
        } else {
            Fc.nT = (int16_t)textures[part];
            Fc.Tag = 0;
        }
    };
    int fi = 0;
    for (int t = 0; t < nf; t++) face(fi++, F[(size_t)t].i0, F[(size_t)t].i1, F[(size_t)t].i2, 0);
    // The last two corners are swapped so that the back cap faces the other way.
    for (int t = 0; t < nf; t++) face(fi++, F[(size_t)t].i0 + nv, F[(size_t)t].i2 + nv, F[(size_t)t].i1 + nv, 1);
    // The faces take their textures from parts 3 and 4; part 2 gives only the colour of the first
    // ring.
    for (int strip = 0; strip < nRings - 1; strip++) {
        const int L = 2 * nv + strip * nOut;
        const int part = strip == 0 ? 3 : 4;
        int p = 0;
        for (int i = 0; i < nslots; i++) {
            const int n = (int)pts[(size_t)i].size();
            for (int k = 0; k < n; k++) {
                // k + 1 needs no wrap, because each contour has n + 1 ring points. That is also
                // why p moves on by n + 1.
                face(fi++, L + p + k, L + p + k + 1, L + nOut + p + k + 1, part);
                face(fi++, L + p + k, L + nOut + p + k + 1, L + nOut + p + k, part);
            }
            p += n + 1;
        }
    }
    o->SetFaces();
    if (o->nFaces > 0) o->CalculateNormals2(-1);
    // The border can push points left of 0, so the whole mesh is moved until its lowest x is 0.
    float mx = 10000.0f;
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Stok.x < mx) mx = o->Vertices[i].Stok.x;
    if (o->nVertices > 0)
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok.x -= mx;
    for (int i = 0; i < o->nFaces; i++) o->Faces[i].Ref = 0;
    // An outline without contours keeps the glyph's own advance.
    if (o->nVertices > 0) advances[code] = o->Bounding(0) + w * 0.25f;
    // The old mesh and its buffers are freed only now that the new one is complete; from here on
    // glyphs owns o.
    FreeGlyph(code);
    glyphs[code] = o;
}
