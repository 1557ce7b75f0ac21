// 3D text on DejaVu Sans: glyph meshes against FreeType's own outline walk,
// their topology once coincident positions are welded, the border rings,
// strings and the built-ins; on a real OpenGL context the two effects, the
// centred drawing and a drawn string read back.
#include "gui/text3d.h"

#include "core/image.h"
#include "gui/font_generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"
#include "tests/render/gl_test_window.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char *kText3DFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The outline of c flattened as the glyph builder flattens it (each conic
// cut at t = k / steps), by FreeType's own walk: the sum of the contours'
// signed areas, in em squared.
struct Text3DFlatten {
    float steps;
    std::vector<FT_Vector> poly;
    double area = 0;
    void Close() {
        for (size_t i = 0; i + 1 < poly.size(); i++)
            area += (double)poly[i].x * poly[i + 1].y - (double)poly[i + 1].x * poly[i].y;
        if (poly.size() > 1)
            area += (double)poly.back().x * poly[0].y - (double)poly[0].x * poly.back().y;
        poly.clear();
    }
    static int Move(const FT_Vector *to, void *u) {
        Text3DFlatten *f = (Text3DFlatten *)u;
        f->Close();
        f->poly.push_back(*to);
        return 0;
    }
    static int Line(const FT_Vector *to, void *u) {
        ((Text3DFlatten *)u)->poly.push_back(*to);
        return 0;
    }
    static int Conic(const FT_Vector *c, const FT_Vector *to, void *u) {
        Text3DFlatten *f = (Text3DFlatten *)u;
        const FT_Vector p0 = f->poly.back();
        for (int k = 1; (float)k < f->steps; k++) {
            const double t = k / (double)f->steps, s = 1 - t;
            FT_Vector q;
            q.x = (FT_Pos)std::lround(s * s * p0.x + 2 * s * t * c->x + t * t * to->x);
            q.y = (FT_Pos)std::lround(s * s * p0.y + 2 * s * t * c->y + t * t * to->y);
            f->poly.push_back(q);
        }
        f->poly.push_back(*to);
        return 0;
    }
    static int Cubic(const FT_Vector *, const FT_Vector *, const FT_Vector *to, void *u) { return Line(to, u); }
};

// Runs `use` on the glyph of c loaded by FreeType at 128 pixels per em.
template <class Use> void Text3DWithGlyph(char c, Use use) {
    FT_Library lib;
    FT_Face face;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, kText3DFace, 0, &face), 0);
    FT_Set_Char_Size(face, 8192, 0, 0, 0);
    FT_Load_Glyph(face, FT_Get_Char_Index(face, (unsigned char)c), FT_LOAD_NO_BITMAP);
    use(face->glyph);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

const FT_Outline_Funcs kText3DFlattenFuncs = {&Text3DFlatten::Move, &Text3DFlatten::Line, &Text3DFlatten::Conic,
                                             &Text3DFlatten::Cubic, 0, 0};

double Text3DOracleArea(char c, float steps, float *advance) {
    Text3DFlatten f;
    f.steps = steps;
    Text3DWithGlyph(c, [&](FT_GlyphSlot g) {
        *advance = (float)g->metrics.horiAdvance / 8192.0f;
        FT_Outline_Decompose(&g->outline, &kText3DFlattenFuncs, &f);
        f.Close();
    });
    return std::fabs(f.area) / 2.0 / (8192.0 * 8192.0);
}

// Area of the faces whose three corners lie on the front plane y = h.
double Text3DFrontArea(const CObject3D *o, float h) {
    double a = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CVector &p = o->Vertices[o->Faces[f].i0].Stok, &q = o->Vertices[o->Faces[f].i1].Stok,
                      &r = o->Vertices[o->Faces[f].i2].Stok;
        if (p.y != h || q.y != h || r.y != h) continue;
        a += 0.5 * std::fabs((double)(q.x - p.x) * (r.z - p.z) - (double)(r.x - p.x) * (q.z - p.z));
    }
    return a;
}

// After welding equal positions: whether every directed edge appears once
// with its reverse once, and V - E + F.
bool Text3DClosed(const CObject3D *o, int *euler) {
    std::map<std::tuple<float, float, float>, int> weld;
    std::vector<int> id((size_t)o->nVertices);
    for (int i = 0; i < o->nVertices; i++) {
        const CVector &p = o->Vertices[i].Stok;
        auto it = weld.emplace(std::make_tuple(p.x, p.y, p.z), (int)weld.size()).first;
        id[(size_t)i] = it->second;
    }
    std::map<std::pair<int, int>, int> dir;
    int faces = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const int v[3] = {id[(size_t)o->Faces[f].i0], id[(size_t)o->Faces[f].i1], id[(size_t)o->Faces[f].i2]};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;  // collapsed by the weld
        faces++;
        for (int k = 0; k < 3; k++) dir[{v[k], v[(k + 1) % 3]}]++;
    }
    bool ok = true;
    std::set<std::pair<int, int>> undirected;
    std::set<int> used;
    for (const auto &kv : dir) {
        used.insert(kv.first.first);
        undirected.insert({std::min(kv.first.first, kv.first.second), std::max(kv.first.first, kv.first.second)});
        auto r = dir.find({kv.first.second, kv.first.first});
        if (kv.second != 1 || r == dir.end() || r->second != 1) ok = false;
    }
    *euler = (int)used.size() - (int)undirected.size() + faces;
    return ok;
}

// The rings among nOut vertices from b0, as (first vertex, points): an
// outline's ring runs from texture u = 0 to its closing entry at u = R.
std::vector<std::pair<int, int>> Text3DRings(const CObject3D *o, int b0, int nOut, float R) {
    std::vector<std::pair<int, int>> rings;
    for (int at = 0; at < nOut;) {
        int n = 1;
        while (at + n < nOut && o->Vertices[b0 + at + n].Map.x != R) n++;
        if (at + n >= nOut || o->Vertices[b0 + at].Map.x != 0.0f) return {};
        rings.push_back({b0 + at, n});
        at += n + 1;
    }
    return rings;
}

// The lower border ring of a bordered glyph, the vertices at the second of
// its four heights from the back: its first vertex and its size.
bool Text3DLowerBorderRing(const CObject3D *o, int *b0, int *nOut) {
    std::set<float> ys;
    for (int i = 0; i < o->nVertices; i++) ys.insert(o->Vertices[i].Stok.y);
    if (ys.size() != 4u) return false;
    const float yB = *std::next(ys.begin());
    *b0 = -1, *nOut = 0;
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Stok.y == yB) {
            if (*b0 < 0) *b0 = i;
            (*nOut)++;
        }
    return *nOut > 0;
}

struct Text3DGlyphs : ::testing::Test {
    CFont3DManager m;
    void SetUp() override {
        m.init(0);
        ASSERT_EQ(m.load(kText3DFace), 1);
        m.buildBuffers = 0;
    }
    void TearDown() override { m.clean(); }
};

TEST_F(Text3DGlyphs, FrontFaceAreaIsTheFlattenedOutlineArea) {
    const struct {
        float steps;
        const char *chars;
    } runs[] = {{1.0f, "Og"}, {2.0f, "BiaH"}, {4.0f, "8"}};
    for (const auto &run : runs)
        for (const char *ch = run.chars; *ch; ch++) {
            const float steps = run.steps;
            const char c = *ch;
            m.clean();
            m.genChar(c, steps, 0);
            CObject3D *o = m.glyphs[(unsigned char)c];
            ASSERT_NE(o, nullptr) << c;
            float advance;
            const double want = Text3DOracleArea(c, steps, &advance);
            EXPECT_NEAR(Text3DFrontArea(o, m.halfDepth), want, 2e-4 * want + 1e-7) << c << " steps " << steps;
            // The back is the same shape.
            EXPECT_EQ(o->nFaces % 2, 0);
            EXPECT_NEAR(m.advances[(unsigned char)c], o->Bounding(0) + m.bevelWidth * 0.25f, 1e-6f);
        }
    // Curves cut finer enclose more of the round 'O'.
    float adv;
    EXPECT_GT(Text3DOracleArea('O', 4, &adv), Text3DOracleArea('O', 1, &adv));
}

TEST_F(Text3DGlyphs, WeldedGlyphsAreClosedWithTheirTopology) {
    struct Case {
        char c;
        int euler;  // 2 per component, minus 2 per hole through it
        int border;
    } cases[] = {
        // '%': two rings and a bar; '#': its hole listed first.
        {'O', 0, 0}, {'B', -2, 2}, {'i', 4, 2}, {'8', -2, 0}, {'%', 2, 0}, {'#', 0, 0}};
    for (const Case &k : cases) {
        const int border = k.border;
        m.clean();
        m.genChar(k.c, m.curveSteps, border);
        const CObject3D *o = m.glyphs[(unsigned char)k.c];
        ASSERT_NE(o, nullptr) << k.c;
        int euler = 0;
        EXPECT_TRUE(Text3DClosed(o, &euler)) << k.c << " border " << border;
        EXPECT_EQ(euler, k.euler) << k.c << " border " << border;
        // Smallest X at 0.
        float mx = 1e9f;
        for (int i = 0; i < o->nVertices; i++) mx = std::fmin(mx, o->Vertices[i].Stok.x);
        EXPECT_EQ(mx, 0.0f);
    }
}

// The contours of c flattened as the builder flattens them, each as the
// width and height of its box in em.
std::vector<std::pair<double, double>> Text3DOracleContourBoxes(char c, float steps) {
    Text3DFlatten f;
    f.steps = steps;
    std::vector<std::pair<double, double>> out;
    Text3DWithGlyph(c, [&](FT_GlyphSlot g) {
        const FT_Outline &ol = g->outline;
        for (int k = 0, start = 0; k < ol.n_contours; start = ol.contours[k] + 1, k++) {
            // Contour k alone: its points and tags from start.
            std::vector<FT_Vector> pts(ol.points + start, ol.points + ol.contours[k] + 1);
            std::vector<char> tags(ol.tags + start, ol.tags + ol.contours[k] + 1);
            short end = (short)(pts.size() - 1);
            FT_Outline one = ol;
            one.n_contours = 1;
            one.contours = &end;
            one.n_points = (short)pts.size();
            one.points = pts.data();
            one.tags = tags.data();
            f.poly.clear();
            FT_Outline_Decompose(&one, &kText3DFlattenFuncs, &f);
            double x1 = 1e30, x2 = -1e30, y1 = 1e30, y2 = -1e30;
            for (const FT_Vector &p : f.poly) {
                x1 = std::min(x1, (double)p.x), x2 = std::max(x2, (double)p.x);
                y1 = std::min(y1, (double)p.y), y2 = std::max(y2, (double)p.y);
            }
            out.push_back({(x2 - x1) / 8192.0, (y2 - y1) / 8192.0});
        }
    });
    return out;
}

// One ring per contour, in the face's contour order, however few points an
// outline keeps: ring k spans the box of contour k. A face may list a hole
// before the contour around it; that contour then comes just before it.
TEST_F(Text3DGlyphs, RingsFollowTheContoursInOrder) {
    m.setParams(9, 1);
    m.setParams(6, 100);  // h = 0.1
    m.setParams(7, 0);    // no sideways move: the border rings are the outlines
    int glyphs = 0, shortRings = 0, moved = 0, smallerFirst = 0;
    for (int c = 33; c < 127; c++) {
        CObject3D *o = m.getChar((char)c);
        if (!o) continue;
        int b0 = -1, nOut = 0;
        ASSERT_TRUE(Text3DLowerBorderRing(o, &b0, &nOut)) << (char)c;
        const auto parsed = Text3DRings(o, b0, nOut, m.sideRepeat);
        ASSERT_FALSE(parsed.empty()) << (char)c;
        std::vector<std::pair<double, double>> rings;
        for (const auto &ring : parsed) {
            double x1 = 1e30, x2 = -1e30, z1 = 1e30, z2 = -1e30;
            for (int k = 0; k < ring.second; k++) {
                const CVector &p = o->Vertices[ring.first + k].Stok;
                x1 = std::min(x1, (double)p.x), x2 = std::max(x2, (double)p.x);
                z1 = std::min(z1, (double)p.z), z2 = std::max(z2, (double)p.z);
            }
            rings.push_back({x2 - x1, z2 - z1});
            if (ring.second < 3) shortRings++;
        }
        const auto want = Text3DOracleContourBoxes((char)c, m.curveSteps);
        ASSERT_EQ(rings.size(), want.size()) << (char)c;
        // The contour each ring is made of, matched by its box.
        std::vector<int> from;
        for (const auto &r : rings) {
            int hit = -1;
            for (size_t k = 0; k < want.size() && hit < 0; k++)
                if (std::fabs(r.first - want[k].first) < 1e-3 && std::fabs(r.second - want[k].second) < 1e-3 &&
                    std::find(from.begin(), from.end(), (int)k) == from.end())
                    hit = (int)k;
            ASSERT_GE(hit, 0) << (char)c;
            from.push_back(hit);
        }
        // Out of the face's order only where a contour comes just before a
        // hole inside it that the face listed first.
        for (size_t p = 0; p < from.size(); p++) {
            bool early = false;
            for (size_t q = p + 1; q < from.size(); q++) early = early || from[p] > from[q];
            if (!early) continue;
            moved++;
            ASSERT_LT(p + 1, from.size()) << (char)c;
            EXPECT_LT(from[p + 1], from[p]) << (char)c;
            EXPECT_GT(want[(size_t)from[p]].first, want[(size_t)from[p + 1]].first) << (char)c;
            EXPECT_GT(want[(size_t)from[p]].second, want[(size_t)from[p + 1]].second) << (char)c;
        }
        for (size_t p = 1; p < from.size(); p++)
            if (rings[p].first * rings[p].second > rings[p - 1].first * rings[p - 1].second) smallerFirst++;
        glyphs++;
    }
    EXPECT_GT(glyphs, 90);
    EXPECT_GT(shortRings, 0);    // 'u' holds an outline of two equal points
    EXPECT_GT(moved, 0);         // holes listed before their contour
    EXPECT_GT(smallerFirst, 0);  // no sort by size
}

TEST_F(Text3DGlyphs, SpaceHasMetricsAndNoMesh) {
    m.genChar(' ', 2, 0);
    EXPECT_EQ(m.glyphs[32], nullptr);
    float advance;
    Text3DOracleArea(' ', 2, &advance);
    EXPECT_FLOAT_EQ(m.advances[32], advance);
    EXPECT_GT(advance, 0.2f);
    EXPECT_EQ(m.getChar(' '), nullptr);
}

TEST_F(Text3DGlyphs, BorderRingsStandAtTheirHeights) {
    m.setParams(9, 1);
    m.setParams(6, 100);  // h = 0.1
    m.setParams(7, 20);   // w = 0.02
    CObject3D *o = m.getChar('l');
    ASSERT_NE(o, nullptr);
    std::set<float> ys;
    for (int i = 0; i < o->nVertices; i++) ys.insert(o->Vertices[i].Stok.y);
    ASSERT_EQ(ys.size(), 4u);
    std::vector<float> y(ys.begin(), ys.end());
    EXPECT_FLOAT_EQ(y[0], -0.1f);
    EXPECT_FLOAT_EQ(y[1], 0.08f);
    EXPECT_FLOAT_EQ(y[2], 0.1f);
    EXPECT_FLOAT_EQ(y[3], 0.12f);
    // The border rings lie out of the plain outline by half the width,
    // farther at corners: the glyph is wider by about w.
    float lo = 1e9f, hi = -1e9f, lo8 = 1e9f, hi8 = -1e9f;
    for (int i = 0; i < o->nVertices; i++) {
        const CVector &p = o->Vertices[i].Stok;
        if (p.y == y[2]) lo = std::fmin(lo, p.x), hi = std::fmax(hi, p.x);
        if (p.y == y[1]) lo8 = std::fmin(lo8, p.x), hi8 = std::fmax(hi8, p.x);
    }
    EXPECT_NEAR((hi8 - lo8) - (hi - lo), 0.02f, 0.005f);
    // Bordered: 2 nv + 4 nOut vertices and 2 nf + 6 nE faces; plain:
    // 2 nv + 2 nOut and 2 nf + 2 nE; 'l' has one outline (nOut = nE + 1).
    const int bv = o->nVertices, bf = o->nFaces;
    m.clean();
    m.setParams(9, 0);
    CObject3D *plain = m.getChar('l');
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ((bv - plain->nVertices) / 2, (bf - plain->nFaces) / 4 + 1);
}

// Each point of the lower border ring sits off its back-ring point by
// w / 2 / cos(half the turn there), however sharp the turn.
TEST_F(Text3DGlyphs, BorderMoveFollowsTheHalfTurnAtEveryPoint) {
    m.setParams(9, 1);
    m.setParams(6, 100);  // h = 0.1
    m.setParams(7, 20);   // w = 0.02
    const float w = 0.02f;
    float sharpest = 0.0f;
    int checked = 0;
    for (int c = 33; c < 127; c++) {
        CObject3D *o = m.getChar((char)c);
        if (!o) continue;
        int b0 = -1, nOut = 0;
        ASSERT_TRUE(Text3DLowerBorderRing(o, &b0, &nOut)) << (char)c;
        const int a0 = b0 - nOut;
        ASSERT_GE(a0, 0) << (char)c;
        // The rings hold each outline's points, then its first point again;
        // an outline of one or two points turns nowhere.
        const auto rings = Text3DRings(o, a0, nOut, m.sideRepeat);
        ASSERT_FALSE(rings.empty()) << (char)c;
        for (const auto &ring : rings) {
            const int at = ring.first - a0, n = ring.second;
            if (n < 3) continue;
            for (int k = 0; k < n; k++) {
                const CVector &P = o->Vertices[a0 + at + (k - 1 + n) % n].Stok, &C = o->Vertices[a0 + at + k].Stok,
                              &N = o->Vertices[a0 + at + (k + 1) % n].Stok;
                double d1x = C.x - P.x, d1z = C.z - P.z, d2x = N.x - C.x, d2z = N.z - C.z;
                const double l1 = std::hypot(d1x, d1z), l2 = std::hypot(d2x, d2z);
                ASSERT_GT(l1, 0.0) << (char)c;
                ASSERT_GT(l2, 0.0) << (char)c;
                d1x /= l1, d1z /= l1, d2x /= l2, d2z /= l2;
                const double half = std::hypot(d1x + d2x, d1z + d2z) / 2.0;  // cos of half the turn
                if (half < 0.01) continue;
                const CVector &M = o->Vertices[b0 + at + k].Stok;
                const double moved = std::hypot(M.x - C.x, M.z - C.z);
                EXPECT_NEAR(moved, w / 2.0 / half, 1e-3 * w / half) << (char)c << " point " << k;
                sharpest = std::max(sharpest, (float)(1.0 / half));
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 1000);
    // Some corners of the face turn by more than 151 degrees.
    EXPECT_GT(sharpest, 4.0f);
}

TEST_F(Text3DGlyphs, PartsTakeTexturesColoursAndEnvironment) {
    m.setParams(0, 0, 7);         // front texture
    m.setParams(1, 1, 0x0000ff);  // back colour red
    m.setParams(3, 2, 9);         // side strip environment-mapped
    CObject3D *o = m.getChar('I');
    ASSERT_NE(o, nullptr);
    int front = 0, env = 0;
    for (int f = 0; f < o->nFaces; f++) {
        if (o->Faces[f].nT == 7 && o->Faces[f].Tag == 0) front++;
        if (o->Faces[f].nT == 9 && o->Faces[f].Tag == 1) env++;
    }
    EXPECT_GT(front, 0);
    EXPECT_GT(env, 0);
    bool red = false;
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Stok.y < 0 && o->Vertices[i].Diffuse.r == 1 && o->Vertices[i].Diffuse.g == 0) red = true;
    EXPECT_TRUE(red);
    // Types 5 to 11 take their value from the second argument in both forms.
    const struct {
        unsigned type, kind, value;
        const float *field;
        float want;
    } scalars[] = {
        {5, 1, 0, nullptr, 1},          {6, 250, 7, &m.halfDepth, 0.25f}, {7, 30, 99, &m.bevelWidth, 0.03f},
        {8, 40, 2, &m.sideRepeat, 0.04f}, {9, 1, 0, nullptr, 1},          {10, 500, 1, &m.bevelRatio, 0.5f},
        {11, 3, 8, &m.curveSteps, 3},
    };
    for (const auto &c : scalars) {
        m.setParams(c.type, c.kind, c.value);
        const float got = c.field ? *c.field : (float)(c.type == 5 ? m.normals : m.border);
        EXPECT_FLOAT_EQ(got, c.want) << "type " << c.type;
    }
    // Parameters out of the table change nothing; clean resets the parts.
    m.setParams(12, 5);
    m.clean();
    EXPECT_EQ(m.textures[0], 0);
    EXPECT_EQ(m.envTextures[3], -1);
}

TEST_F(Text3DGlyphs, StringsMergeCentreAndCut) {
    m.genString("");
    ASSERT_NE(m.stringMesh, nullptr);
    EXPECT_EQ(m.stringMesh->nVertices, 0);
    EXPECT_EQ(m.stringMesh->nFaces, 0);
    EXPECT_EQ(m.stringBuffers[0], nullptr);
    m.genString("Hi O");
    const CObject3D *s = m.stringMesh;
    const int want = m.glyphs['H']->nFaces + m.glyphs['i']->nFaces + m.glyphs['O']->nFaces;
    EXPECT_EQ(s->nFaces, want);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < s->nVertices; i++) {
        const float v[3] = {s->Vertices[i].Stok.x, s->Vertices[i].Stok.y, s->Vertices[i].Stok.z};
        for (int a = 0; a < 3; a++) lo[a] = std::fmin(lo[a], v[a]), hi[a] = std::fmax(hi[a], v[a]);
    }
    for (int a = 0; a < 3; a++) EXPECT_NEAR(lo[a] + hi[a], 0.0f, 1e-4f) << a;
    // The pen: 'i' starts one advance of 'H' after it.
    EXPECT_NEAR(hi[0] - lo[0],
                m.advances['H'] + m.advances['i'] + m.advances[' '] + m.glyphs['O']->Bounding(0), 1e-3f);
    // A string past the limits stops at its last whole character.
    std::string many(2000, 'B');
    m.genString(many.c_str());
    EXPECT_EQ(m.stringCut, 1);
    EXPECT_LE(m.stringMesh->nVertices, FONT3D_STRING_VERTICES);
    EXPECT_LE(m.stringMesh->nFaces, FONT3D_STRING_FACES);
    EXPECT_EQ(m.stringMesh->nFaces % m.glyphs['B']->nFaces, 0);
    EXPECT_GT(m.stringMesh->nFaces + m.glyphs['B']->nFaces, FONT3D_STRING_FACES);
}

TEST(Text3DNoFace, NothingIsMadeWithoutAFace) {
    CFont3DManager m;
    m.init(0);
    EXPECT_EQ(m.load("/nonexistent/face.ttf"), 0);
    m.genChar('A', 2, 0);
    EXPECT_EQ(m.glyphs['A'], nullptr);
    m.genString("AB");
    ASSERT_NE(m.stringMesh, nullptr);
    EXPECT_EQ(m.stringMesh->nFaces, 0);
    m.clean();
}

// --- The built-ins -------------------------------------------------------

struct Text3DArgs {
    Variable p[16];
    Text3DArgs(const char *s, int nt, int env, int border, float scale) {
        p[0].string_value = (char *)s;
        p[1].int_value = nt;
        p[2].int_value = env;
        p[3].int_value = border;
        p[4].int_value = 15;
        p[5].int_value = 100;
        p[6].int_value = 800;
        p[7].int_value = 2;
        p[8].float_value = scale;
    }
};

struct Text3DBuiltins : ::testing::Test {
    void SetUp() override { Clear(); }
    void TearDown() override {
        Clear();
        gen3d.clean();
    }
    static void Clear() {
        for (int i = 0; i < Scene.nbAddedObjects; i++) {
            Scene.SRCleanWOAdded(i);
            if (Scene.addedObjects[i]) {
                Scene.addedObjects[i]->Free();
                delete Scene.addedObjects[i];
                Scene.addedObjects[i] = nullptr;
            }
        }
        Scene.nbAddedObjects = 0;
    }
};

TEST_F(Text3DBuiltins, FaceChoiceAndAddedObjects) {
    Variable f[16];
    // A name is joined to the font folder; one that leaves it opens no face,
    // one in a sub-folder of it does.
    namefontactual[0] = 0;
    CleanDebug();
    f[0].string_value = (char *)"../../nowhere/DejaVuSans.ttf";
    EXPECT_EQ(script_draw_3dtext_setfont(f), 0);
    EXPECT_EQ(DebugCount(), 1);
    CleanDebug();
    f[0].string_value = (char *)"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    EXPECT_EQ(script_draw_3dtext_setfont(f), 0);
    {
        char keep[sizeof FontFolder];
        memcpy(keep, FontFolder, sizeof keep);
        snprintf(FontFolder, sizeof FontFolder, "%s", "/usr/share/fonts/truetype");
        f[0].string_value = (char *)"dejavu/DejaVuSans.ttf";
        EXPECT_EQ(script_draw_3dtext_setfont(f), 1);
        EXPECT_STREQ(namefontactual, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        memcpy(FontFolder, keep, sizeof keep);
    }
    namefontactual[0] = 0;
    f[0].string_value = (char *)"DejaVuSans.ttf";
    EXPECT_EQ(script_draw_3dtext_setfont(f), 1);
    EXPECT_STREQ(namefontactual, (std::string(FontFolder) + "/DejaVuSans.ttf").c_str());
    EXPECT_EQ(script_draw_3dtext_setfont(f), 0);  // the same face again
    EXPECT_EQ(gen3d.buildBuffers, 0);

    Text3DArgs one("Ab", 3, 4, 2, 1.0f), two("Ab", 3, 4, 1, 2.0f);
    EXPECT_EQ(script_draw_3dtext_added(one.p), 0);
    EXPECT_EQ(gen3d.border, 0);  // only 1 selects the border
    const int plainFaces = gen3d.stringMesh->nFaces;
    EXPECT_EQ(script_draw_3dtext_added(two.p), 1);
    EXPECT_EQ(gen3d.border, 1);
    ASSERT_EQ(Scene.nbAddedObjects, 2);
    const CObject3D *a = Scene.addedObjects[0], *b = Scene.addedObjects[1];
    EXPECT_NE(a->Vertices, b->Vertices);
    EXPECT_GT(b->nFaces, plainFaces);
    EXPECT_EQ(a->Faces[0].nT, 3);
    EXPECT_EQ(a->Faces[0].nT2, 4);
    EXPECT_EQ(a->Faces[0].Tag, 0);
    EXPECT_EQ(a->Attribut, 10);
    EXPECT_EQ(a->Visible, 1);
    EXPECT_EQ(Scene.AddedTag[0], 3);
    // Scale 2: twice as far from the origin as the centred string mesh.
    const CObject3D *s = gen3d.stringMesh;
    ASSERT_EQ(s->nVertices, b->nVertices);
    for (int i = 0; i < s->nVertices; i += 97) {
        EXPECT_NEAR(b->Vertices[i].Stok.x, 2 * s->Vertices[i].Stok.x, 1e-4f);
        EXPECT_NEAR(b->Vertices[i].Stok.z, 2 * s->Vertices[i].Stok.z, 1e-4f);
        EXPECT_FLOAT_EQ(b->Vertices[i].Norm.y, s->Vertices[i].Norm.y);
    }
    // gen3DText headless: no buffer, no edges; nothing added.
    EXPECT_EQ(script_draw_3dtext(one.p), 0);
    EXPECT_EQ(VB_3DTEXT, nullptr);
    EXPECT_EQ(VB_3DTEXTEDGES, nullptr);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    // A face that cannot be opened: 0, and no object can be made.
    f[0].string_value = (char *)"NoSuchFace.ttf";
    EXPECT_EQ(script_draw_3dtext_setfont(f), 0);
    EXPECT_EQ(script_draw_3dtext_added(one.p), -1);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    // Nor can one after a name that leads out of the font folder, though a
    // face was open before it.
    f[0].string_value = (char *)"DejaVuSans.ttf";
    EXPECT_EQ(script_draw_3dtext_setfont(f), 1);
    EXPECT_EQ(script_draw_3dtext_added(one.p), 2);
    f[0].string_value = (char *)"../DejaVuSans.ttf";
    CleanDebug();
    EXPECT_EQ(script_draw_3dtext_setfont(f), 0);
    CleanDebug();
    EXPECT_EQ(script_draw_3dtext_added(one.p), -1);
    EXPECT_EQ(Scene.nbAddedObjects, 3);
    namefontactual[0] = 0;
}

namespace {

// A scene script choosing faces and making 3D text: each call's result goes
// to the next of k[0..7].
struct Text3DScriptRow {
    const char *name;
    std::vector<std::string> calls;
    std::vector<int> results;
    int added;     // added objects made
    bool faceOpen;  // the manager holds a face afterwards
    const char *chosen;  // the face path last asked for, within the font folder
};

const char *const kText3DAdd = "gen3DTextToAdded(\"u#%&@8B\",1,-1,0,15,100,800,2,1.0)";

}  // namespace

// The face built-in and the added-text built-in called by a scene script,
// interpreted and as native code.
TEST_F(Text3DBuiltins, ScriptedFaceChoiceTable) {
    const std::string add = kText3DAdd;
    const Text3DScriptRow rows[] = {
        {"a face of the font folder", {"setFont3DText(\"DejaVuSans.ttf\")", add, add}, {1, 0, 1}, 2, true,
         "DejaVuSans.ttf"},
        {"the face already chosen", {"setFont3DText(\"DejaVuSans.ttf\")", "setFont3DText(\"DejaVuSans.ttf\")"},
         {1, 0}, 0, true, "DejaVuSans.ttf"},
        // A face file that cannot be opened: 0, the manager without a face;
        // the same name again answers 0 at once.
        {"a face file that cannot be opened",
         {"setFont3DText(\"DejaVuSans.ttf\")", add, "setFont3DText(\"NoSuchFace.ttf\")", add,
          "setFont3DText(\"NoSuchFace.ttf\")"},
         {1, 0, 0, -1, 0}, 1, false, "NoSuchFace.ttf"},
        // A name that leads out of the font folder opens no face: the one
        // open before it is gone as well.
        {"a name out of the font folder",
         {"setFont3DText(\"DejaVuSans.ttf\")", add, "setFont3DText(\"../DejaVuSans.ttf\")", add},
         {1, 0, 0, -1}, 1, false, nullptr},
    };
    for (const Text3DScriptRow &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (native ? ", native code" : ", interpreted"));
            Clear();
            namefontactual[0] = 0;
            std::string loop;
            for (size_t i = 0; i < row.calls.size(); i++)
                loop += "  k[" + std::to_string(i) + "] = " + row.calls[i] + ";\n";
            const std::string text =
                "{\nint k[8];\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n" + loop + "}\nvoid CLOSE()\n{\n}\n}\n";
            script_native_code_enabled = native;
            CleanDebug();
            Program *program = new Program();
            ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
            program->loop->intExecute(nullptr, nullptr);
            CleanDebug();
            const int *k = nullptr;
            for (int i = 0; i < program->nglobals; i++)
                if (program->globals[i].name && strcmp(program->globals[i].name, "k") == 0)
                    k = program->globals[i].int_storage;
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(std::vector<int>(k, k + row.results.size()), row.results);
            program->Release();
            delete program;
            script_native_code_enabled = false;
            EXPECT_EQ(Scene.nbAddedObjects, row.added);
            EXPECT_EQ(gen3d.face != nullptr, row.faceOpen);
            if (row.chosen) {
                EXPECT_EQ(std::string(namefontactual), std::string(FontFolder) + "/" + row.chosen);
            }
        }
    namefontactual[0] = 0;
}

// --- On OpenGL -----------------------------------------------------------

struct Text3DDraw : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        gen3d.clean();
        if (VB_3DTEXT) {
            VB_3DTEXT->Release();
            delete VB_3DTEXT;
            VB_3DTEXT = nullptr;
        }
        Render.FreeVideo();
        CloseTestWindow();
    }
    CFont3DManager m;
    void SetUp() override {
        ASSERT_TRUE(ready);
        m.init(0);
        m.set(&Render);
        ASSERT_EQ(m.load(kText3DFace), 1);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        CMatrix id;
        id.Id();
        // Other suites of the program may leave a screen scale or a
        // reflection behind.
        Render.renderScale = 1.0f;
        Render.LoadReflectionMatrix(id);
        Render.LoadWorldMatrix(id);
        Render.LoadViewMatrix(id);
        Render.SetProjection();
        Render.ClearVideoAndZBuffer(0, 0, 0);
    }
    void TearDown() override {
        m.clean();
        m.releaseEffects();
    }
    // The window through the renderer's own capture, RGBA rows.
    static std::vector<unsigned char> Screen() {
        IMAGE_DATAS img;
        memset(&img, 0, sizeof img);
        std::vector<unsigned char> px;
        if (!Render.GetScreenRAW(&img)) return px;
        px.assign(img.data, img.data + (size_t)img.width * img.height * 4);
        free(img.data);
        return px;
    }
};
bool Text3DDraw::ready = false;

TEST_F(Text3DDraw, EffectsTranslateAndLink) {
    for (const char *text : {FONT3D_ENV_EFFECT, FONT3D_EDGE_EFFECT}) {
        CVertexBuffer vb;
        vb.BasicEffect();
        char *err = vb.SetVertexProgram(text);
        EXPECT_EQ(err, nullptr) << (err ? err : "");
        free(err);
        vb.Release();
    }
    m.MakeEffects();
    ASSERT_NE(m.glyphEnvEffect, nullptr);
    ASSERT_NE(m.stringEdgeEffect, nullptr);
    // Without environment parts only the plain buffer; environment parts
    // get a buffer of their own.
    m.genVBChar('x');
    EXPECT_NE(m.glyphBuffers['x'][0], nullptr);
    EXPECT_EQ(m.glyphBuffers['x'][1], nullptr);
    m.setParams(1, 2, 5);
    m.genVBChar('o');
    EXPECT_NE(m.glyphBuffers['o'][0], nullptr);
    EXPECT_NE(m.glyphBuffers['o'][1], nullptr);
}

TEST_F(Text3DDraw, CentredStringsAndAStringReadBack) {
    // One character: centred on its advance, not on its mesh.
    CMatrix id;
    id.Id();
    m.drawString_c("W", id);
    EXPECT_NEAR(Render.worldMatrix.m[12], -m.advances['W'] / 2, 1e-6f);
    m.drawString_c("", id);
    // Left to right from the origin: the last character is drawn one
    // advance of the first along X; one character at the matrix given.
    m.drawString("AW", id);
    EXPECT_NEAR(Render.worldMatrix.m[12], m.advances['A'], 1e-6f);
    CMatrix at;
    at.Id();
    at.m[12] = 3, at.m[13] = -1;
    m.drawChar('W', at);
    EXPECT_FLOAT_EQ(Render.worldMatrix.m[12], 3.0f);
    EXPECT_FLOAT_EQ(Render.worldMatrix.m[13], -1.0f);
    m.drawString(nullptr, id);
    EXPECT_FLOAT_EQ(Render.worldMatrix.m[12], 3.0f);

    // A string turned to face the camera (front +Y toward -Z), 2 ahead.
    m.buildBuffers = 1;
    for (unsigned part = 0; part < 5; part++) m.setParams(part, 0, 1023);  // the white texture
    m.genString("I I");
    ASSERT_NE(m.stringBuffers[0], nullptr);
    EXPECT_EQ(m.stringBuffers[1], nullptr);
    ASSERT_NE(m.getEdgesPrecalc(), nullptr);
    CMatrix face;
    face.Id();
    face.m[5] = 0, face.m[6] = -1, face.m[9] = 1, face.m[10] = 0;
    face.m[14] = 6;
    Render.LoadWorldMatrix(face);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetEffect(nullptr);
    m.drawPrecalc();
    // Two bars, one per 'I', the space between them at the centre.
    const std::vector<unsigned char> px = Screen();
    ASSERT_EQ(px.size(), (size_t)WX * WY * 4);
    const unsigned char *row = &px[(size_t)(WY / 2) * WX * 4];
    int runs = 0, lit = 0;
    for (int x = 0; x < WX; x++) runs += row[x * 4] > 64 && (x == 0 || row[(x - 1) * 4] <= 64);
    for (size_t i = 0; i < px.size(); i += 4) lit += px[i] > 64;
    std::string dump;
    for (int x = 0; x < WX; x++) dump += row[x * 4] > 64 ? '#' : '.';
    EXPECT_EQ(runs, 2) << dump;
    EXPECT_LE(row[(WX / 2) * 4], 64);
    EXPECT_GT(lit, 100);
    EXPECT_LT(lit, WX * WY / 2);
    m.genString("");
    EXPECT_EQ(m.stringBuffers[0], nullptr);
    EXPECT_EQ(m.stringBuffers[2], nullptr);

    // gen3DText makes the buffer from the copy; the edges only when the
    // manager builds string buffers.
    gen3d.set(&Render);
    Variable f[16];
    f[0].string_value = (char *)"DejaVuSans.ttf";
    namefontactual[0] = 0;
    ASSERT_EQ(script_draw_3dtext_setfont(f), 1);
    Text3DArgs a("A", 1023, 0, 0, 1.0f);
    EXPECT_EQ(script_draw_3dtext(a.p), 0);
    ASSERT_NE(VB_3DTEXT, nullptr);
    EXPECT_EQ(VB_3DTEXTEDGES, nullptr);
    Text3DArgs sp(" ", 1023, 0, 0, 1.0f);
    EXPECT_EQ(script_draw_3dtext(sp.p), 0);
    EXPECT_EQ(VB_3DTEXT, nullptr);  // released, and nothing to build
    namefontactual[0] = 0;
}

}  // namespace
