/*
 * Draws the editor's helpers over the scene: the arrows and box of the selected object, light
 * halos with their range rings, a wireframe preview of the metaballs, and the links between
 * objects. Each drawer reads the scene it is given, checks indices against both the live count and
 * the array capacity, and sends its lines to the shared renderer Render. The metaball preview is
 * the one that keeps results between calls: CALC_METABALLS asks for a rebuild, and otherwise the
 * mesh held in METABALLS is drawn again. The drawers change renderer settings as they go and
 * restore just some of them.
 */
#include "frame/frame_overlays.h"

#include "anim/animation_time.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "frame/frame_resources.h"
#include "frame/picking.h"
#include "mesh/object3d.h"
#include "procedural/metaballs.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/identity_matrix.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <cmath>
#include <vector>

namespace {

const float kPi = 3.14159265358979f;

CVector Step(CVector p, const CMatrix &M, float *wOut = nullptr) {
    const float *m = MatrixElements(M);
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (wOut) *wOut = w;
    return w != 0.0f ? MakeVector(x / w, y / w, z / w) : MakeVector(x, y, z);
}

// The points passed here are already in world space, so whatever world matrix an earlier drawer
// left loaded has no effect on them.
CVector ProjectView(CVector p) { return FrameProjectNoWorld(p); }

// Returns null for an index outside the live objects or the array, and also for an empty slot, so
// one null test covers these cases for the callers.
CObject3D *WorldObject(WOX &s, int i) {
    return i >= 0 && i < s.nbObjects && i < WOX_MAX_OBJECTS ? s.objects[i] : nullptr;
}

// The last segment ends at a full turn, which closes the circle. n must be positive, since it
// divides the turn.
void ScreenCircle(float x, float y, float radius, int n, float r, float g, float b) {
    const float step = 2.0f * kPi / (float)n;
    for (int i = 0; i < n; i++) {
        const float a0 = step * (float)i, a1 = step * (float)(i + 1);
        Render.Line(x + radius * cosf(a0), y + radius * sinf(a0), x + radius * cosf(a1), y + radius * sinf(a1), r,
                    g, b);
    }
}

}  // namespace

void DrawFrameGizmo(WOX &s) {
    C3DAPI &r = Render;
    const int f = s.firstSelectedWorldObject;
    // The rotation stays zero for a Vegetals entry, whose position alone is read.
    CVector pos, rot = MakeVector(0, 0, 0);
    int kind;
    if (TOGGLE_GREEN) {
        if (f < 0 || f >= s.nVegetals || f >= WOX_MAX_OBJECTS || !s.Vegetals[f][0]) return;
        pos = s.Vegetals[f][0]->Position;
        kind = 2;
        CMatrix t = Identity();
        t.Translation(pos);
        r.LoadWorldMatrix(t);
    } else {
        // The same selected index refers to a different array depending on the toggles, so it is
        // checked against the count of the array in use.
        const bool added = TOGGLE_ADDED != 0;
        const int n = added ? s.nbAddedObjects : s.nbObjects;
        if (f < 0 || f >= n || f >= WOX_MAX_OBJECTS) return;
        CObject3D *o = added ? s.addedObjects[f] : s.objects[f];
        if (!o) return;
        pos = o->Coo;
        rot = o->Rot;
        kind = added ? 1 : 0;
    }
    r.SetParams(RS_STAGE0, STAGE_ON);
    OverlayLights();
    r.SetParams(RS_MATERIALS, MATERIALS_ON);
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.SetParams(RS_DEPTH, DEPTH_ON);
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    static const float presets[3][3] = {{0, 90, 0}, {90, 0, 0}, {0, 180, 0}};
    for (int k = 0; k < 3; k++) {
        CMatrix m = Identity();
        m.RotationDegre(presets[k][0], presets[k][1], presets[k][2]);
        // The order matters: the preset turns the arrow first, then the object's rotation carries
        // it along, and the translation comes last. Translating earlier would swing the arrows
        // around the world origin.
        if (kind != 2) m.RotationDegre(rot);
        m.Translation(pos);
        r.LoadWorldMatrix(m);
        // Each arrow has its own texture, 1090, 1091 and 1092 in the order of the presets.
        r.SetTexture(1090 + k);
        r.SetVertexBuffer(&vbArrow);
        r.DrawVertexBuffer();
    }
    r.DisableLight(666);
    r.DisableLight(667);
    r.SetParams(RS_LIGHTING, LIGHTING_OFF);
    // Puts the identity back so that what is drawn next does not inherit the last arrow's
    // placement.
    r.LoadWorldMatrix(Identity());
    // kind tells the hook which array f indexes: 0 for objects, 1 for addedObjects and 2 for
    // Vegetals. OutlineBox decodes the same values, so the two must change together.
    if (FrameHooks.outlineBox) FrameHooks.outlineBox(kind, f);
}

void OutlineBox(int kind, int index) {
    // The hook carries no scene pointer, so the object is looked up in the global Scene and the
    // index is checked again against its counts.
    WOX &s = Scene;
    if (index < 0 || index >= WOX_MAX_OBJECTS) return;
    if (kind == 2) {
        if (index < s.nVegetals) CubeEng(s.Vegetals[index][0]);
    } else if (kind == 1) {
        if (index < s.nbAddedObjects) CubeEng(s.addedObjects[index]);
    } else if (index < s.nbObjects) {
        CubeEng(s.objects[index]);
    }
}

// Larger circles get more segments, growing with the square root of the radius and staying between
// 16 and 100. A radius of a quarter of the screen width gives 16 + 64 * 0.5 = 48, and one equal to
// the width gives 80. A width of zero falls back to 16.
int LightRangeSegments(float R, float screenWidth) {
    const float q = screenWidth > 0.0f ? R / screenWidth : 0.0f;
    const float extra = 64.0f * sqrtf(q > 0.0f ? q : 0.0f);
    // Compared before the conversion: a huge radius must not overflow it.
    if (!(extra < 84.0f)) return 100;
    const int n = 16 + (int)extra;
    return n < 100 ? n : 100;
}

void DrawLightHalos(WOX &s) {
    C3DAPI &r = Render;
    const int count = r.nLights < RENDER_MAX_LIGHTS ? r.nLights : RENDER_MAX_LIGHTS;
    for (int k = 0; k < count; k++) {
        const CLightSlot &L = r.lights[k];
        const CVector v = FrameViewSpace(L.position);
        // Skips lights behind the eye or level with it, and NaN too. The divisions by v.z below
        // rely on this.
        if (!(v.z > 0.0f)) continue;
        const CVector p = ProjectView(L.position);
        // Half the side of the halo in pixels, shrinking with distance. With focal 800 and v.z 4
        // it is 100, so the quad is 200 pixels wide.
        const float sz = r.focal * 0.5f / v.z;
        // Depth is taken 0.4 nearer to the eye than the light, so that geometry right at the light
        // does not cover the halo. The range rings use the same depth.
        const CVector dp = FrameProjectView(MakeVector(v.x, v.y, v.z - 0.4f));
        r.SetParams(RS_CULL, CULL_OFF);
        r.SetParams(RS_BLEND, BLEND_HIGH);
        r.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        r.SetTexture(1022);
        r.QuadZ(dp.z, 1.0f, p.x - sz, p.y - sz, 2 * sz, 2 * sz, 0, 0, 1, 1, 1, 1, 1, 1);
        // The rings are plain coloured lines, so texturing and blending are switched off first.
        // This happens before the test below, so a light without rings leaves the same settings.
        r.SetParams(RS_STAGE0, STAGE_OFF);
        r.SetParams(RS_STAGE1, STAGE_OFF);
        r.SetParams(RS_BLEND, BLEND_OFF);
        if (s.FullRendering != 0 || ANIM != 0) continue;
        // A light of no attenuation distance has no range to show.
        const float a = L.attenuation;
        // Both values end up in the divisor of R, so neither may be zero. The isfinite test
        // afterwards catches products too small to divide by and NaN values.
        if (!(a > 0.0f) || !(s.LightingScale != 0.0f)) continue;
        // The range 1 / (a * LightingScale) projected to pixels. With focal 800, a = 0.5, a scale
        // of 1 and v.z = 4, the range is 2 and R is 400.
        const float R = r.focal / (a * s.LightingScale) / v.z;
        if (!std::isfinite(R)) continue;
        const int n = LightRangeSegments(R, (float)r.windowWidth);
        const float step = 2.0f * kPi / (float)n;
        // Two rings are drawn, the full range and one at nine tenths of it.
        for (int c = 0; c < 2; c++) {
            const float rad = c == 0 ? R : 0.9f * R;
            for (int i = 0; i < n; i++) {
                const float a0 = step * (float)i, a1 = step * (float)(i + 1);
                const float x0 = p.x + rad * cosf(a0), y0 = p.y + rad * sinf(a0);
                const float x1 = p.x + rad * cosf(a1), y1 = p.y + rad * sinf(a1);
                // Four darker copies shifted by one pixel go under the bright segment to thicken
                // it. That makes five lines a segment, so 100 segments in two rings cost 1000
                // lines for one light.
                static const float sh[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (int j = 0; j < 4; j++)
                    r.Line(x0 + sh[j][0], y0 + sh[j][1], dp.z, 1.0f, x1 + sh[j][0], y1 + sh[j][1], dp.z, 1.0f, 0,
                           0.5f, 0.5f);
                r.Line(x0, y0, dp.z, 1.0f, x1, y1, dp.z, 1.0f, 0, 1, 1);
            }
        }
    }
}

void DrawFrameMetaballs(WOX &s) {
    C3DAPI &r = Render;
    const int nw = s.nbObjects < WOX_MAX_OBJECTS ? s.nbObjects : WOX_MAX_OBJECTS;
    bool any = false;
    for (int i = 0; i < nw && !any; i++)
        if (s.objects[i] && s.objects[i]->Env >= 666) any = true;
    if (!any) {
        // The request is dropped even though nothing was built, so an object that gains a suitable
        // Env later needs CALC_METABALLS set again.
        CALC_METABALLS = 0;
        return;
    }
    CMetaballs &M = METABALLS;
    // Clearing the flag makes this a single rebuild. Later calls draw the stored mesh until the
    // flag is set again.
    if (CALC_METABALLS) {
        CALC_METABALLS = 0;
        // The preview is drawn as lines from its rest positions: no vertex
        // buffer, and the full four refinement steps that come with that.
        M.Buffered = 0;
        M.EnvMap = 0;
        M.ResetCharges();
        // Remembers which objects belong to a link, so that they count as part of a tube and not a
        // second time as a ball.
        std::vector<uint8_t> marked((size_t)nw, 0);
        const int nl = s.nLinks < (int)WOX_MAX_LINKS ? s.nLinks : (int)WOX_MAX_LINKS;
        for (int e = 0; e < nl; e++) {
            const LinkEntry &L = s.LinkTable[e];
            // Links of mode 0 join addedObjects, as DrawLinkDisplay shows, and take no part in the
            // surface.
            if (L.mode == 0 || L.count <= 0) continue;
            const int nc = L.count < (int)WOX_LINK_CHILDREN ? (int)L.count : (int)WOX_LINK_CHILDREN;
            for (int j = 0; j < nc; j++) {
                CObject3D *p = WorldObject(s, L.parent), *c = WorldObject(s, L.children[j]);
                if (!p || !c) continue;
                // WorldObject has already accepted both indices, which keeps them below nw, the
                // size of marked.
                marked[(size_t)L.parent] = marked[(size_t)L.children[j]] = 1;
                const float rp = p->CalculateRadius(), rc = c->CalculateRadius();
                // The sign of mode decides the effect: positive adds the tube to the surface and
                // negative cuts it away.
                if (L.mode > 0)
                    M.AddMetaballTube(p->Coo, c->Coo, rp, rc);
                else
                    M.SubMetaballTube(p->Coo, c->Coo, rp, rc);
            }
        }
        for (int i = 0; i < nw; i++) {
            CObject3D *o = s.objects[i];
            if (!o || marked[(size_t)i]) continue;
            // Unlinked objects count singly, 666 adding and 667 subtracting. A higher Env passes
            // the test at the top but adds no charge here.
            if (o->Env == 666) M.AddMetaball(o->Coo, o->CalculateRadius());
            if (o->Env == 667) M.SubMetaball(o->Coo, o->CalculateRadius());
        }
        // A METABALLS_POTENTIEL of 70 gives a threshold of exactly 1.
        M.SetEquipotentielle((float)METABALLS_POTENTIEL / 70.0f, 0.0001f);
        // The step grows with the percentage: 0 gives 0.5 and 100 gives 10.45.
        M.Step = 0.5f + 0.0995f * (float)METABALLS_PERCENT;
        // The counts go back to zero before Calculate, so the previous build's vertices and faces
        // are not carried over.
        M.S.NbVertices = M.S.NbFaces = 0;
        M.Calculate();
    }
    CObject3D &o = M.Object;
    CMatrix t = Identity();
    t.Translation(o.Coo);
    r.LoadWorldMatrix(t);
    r.SetParams(RS_STAGE0, STAGE_OFF);
    r.SetTexture(1023);
    // The arrays may still be null if no surface has been built.
    if (!o.Faces || !o.Vertices) return;
    for (int i = 0; i < o.nFaces; i++) {
        const CFace &f = o.Faces[i];
        // A face with an index outside the vertex array is skipped whole, because its three
        // corners are read directly below.
        if (f.i0 < 0 || f.i1 < 0 || f.i2 < 0 || f.i0 >= o.nVertices || f.i1 >= o.nVertices || f.i2 >= o.nVertices)
            continue;
        const CVector &a = o.Vertices[f.i0].Stok, &b = o.Vertices[f.i1].Stok, &c = o.Vertices[f.i2].Stok;
        r.Line(a, b, 0, 0, 1);
        r.Line(b, c, 0, 0, 1);
        r.Line(c, a, 0, 0, 1);
    }
}

// Draws two kinds of link. Mode 0 ties a point fixed on an added object to another added object,
// while other modes join two world objects and are drawn as a rounded tube with a cap at each end.
void DrawLinkDisplay(WOX &s) {
    C3DAPI &r = Render;
    const int nl = s.nLinks < (int)WOX_MAX_LINKS ? s.nLinks : (int)WOX_MAX_LINKS;
    for (int e = 0; e < nl; e++) {
        const LinkEntry &L = s.LinkTable[e];
        if (L.count <= 0) continue;
        const int nc = L.count < (int)WOX_LINK_CHILDREN ? (int)L.count : (int)WOX_LINK_CHILDREN;
        for (int j = 0; j < nc; j++) {
            const int pi = L.parent, ci = L.children[j];
            if (L.mode == 0) {
                CObject3D *p = pi >= 0 && pi < s.nbAddedObjects && pi < WOX_MAX_OBJECTS ? s.addedObjects[pi] : nullptr;
                CObject3D *c = ci >= 0 && ci < s.nbAddedObjects && ci < WOX_MAX_OBJECTS ? s.addedObjects[ci] : nullptr;
                if (!p || !c) continue;
                // The offset is stored in the parent's own frame, so it is rotated with the parent
                // before its position is added. With no rotation, an offset of (1, 0, 0) on a
                // parent at (5, 0, 0) gives (6, 0, 0).
                CMatrix m = Identity();
                m.RotationDegre(p->Rot);
                const CVector off = Step(L.offsets[j], m);
                const CVector P = MakeVector(p->Coo.x + off.x, p->Coo.y + off.y, p->Coo.z + off.z);
                const CVector sp = ProjectView(P);
                ScreenCircle(sp.x, sp.y, 10.0f, 32, 1, 1, 0);
                r.Line(P, c->Coo, 1, 0, 0);
                continue;
            }
            CObject3D *p = WorldObject(s, pi), *c = WorldObject(s, ci);
            if (!p || !c) continue;
            const CVector sp = ProjectView(p->Coo), sc = ProjectView(c->Coo);
            // The circle's size is in pixels and does not shrink with distance: a Radius of 2
            // gives 20 pixels.
            ScreenCircle(sp.x, sp.y, 10.0f * p->Radius, 16, 1, 0, 0);
            ScreenCircle(sc.x, sc.y, 10.0f * c->Radius, 16, 1, 0, 0);
            CVector a = MakeVector(c->Coo.x - p->Coo.x, c->Coo.y - p->Coo.y, c->Coo.z - p->Coo.z);
            // Two objects at the same place give a zero vector, which cannot be normalised.
            if (a.Norme2() > 0.0f) a.Normalise();
            CVector u, v;
            u.Base(a, 0);
            v.Base(a, 1);
            const float Rp = p->Radius, Rc = c->Radius;
            // A point on the circle of radius R about S in the plane of u and v. At t = 0 it is S
            // + R * u.
            auto ring = [&](const CVector &S, float R, float t) {
                return MakeVector(S.x + R * (cosf(t) * u.x + sinf(t) * v.x), S.y + R * (cosf(t) * u.y + sinf(t) * v.y),
                                  S.z + R * (cosf(t) * u.z + sinf(t) * v.z));
            };
            // Sixteen steps of an eighth of pi make one full turn. Each step draws one side line
            // of the tube and one arc of each end ring.
            for (int i = 0; i < 16; i++) {
                const float t = (float)i * kPi / 8.0f, t1 = (float)(i + 1) * kPi / 8.0f;
                r.Line(ring(p->Coo, Rp, t), ring(c->Coo, Rc, t), 1, 0, 0);
                r.Line(ring(p->Coo, Rp, t), ring(p->Coo, Rp, t1), 1, 0, 0);
                r.Line(ring(c->Coo, Rc, t), ring(c->Coo, Rc, t1), 1, 0, 0);
            }
            // Walks an arc over the sphere about S as f goes from 0 to 2: it starts on the ring at
            // d, reaches the pole n at f = 1 and ends opposite d. At f = 0.5, g is 0.5 and h about
            // 0.866. The fmaxf keeps rounding from passing a negative number to sqrtf.
            auto cap = [&](const CVector &S, float R, const CVector &n, const CVector &d, float f) {
                const float g = 1.0f - f, h = sqrtf(fmaxf(0.0f, 1.0f - g * g));
                return MakeVector(S.x + R * (g * d.x + h * n.x), S.y + R * (g * d.y + h * n.y),
                                  S.z + R * (g * d.z + h * n.z));
            };
            // The parent's cap has to bulge away from the child, against the axis, while the
            // child's cap uses the axis as it is.
            const CVector np = MakeVector(-a.x, -a.y, -a.z);
            // Half a turn of directions is enough, because each arc crosses the pole and comes
            // down on the far side.
            for (int i = 0; i < 8; i++) {
                const float t = (float)i * kPi / 8.0f;
                const CVector d = MakeVector(cosf(t) * u.x + sinf(t) * v.x, cosf(t) * u.y + sinf(t) * v.y,
                                             cosf(t) * u.z + sinf(t) * v.z);
                for (int k = 0; k < 16; k++) {
                    const float f0 = (float)k / 8.0f, f1 = (float)(k + 1) / 8.0f;
                    r.Line(cap(p->Coo, Rp, np, d, f0), cap(p->Coo, Rp, np, d, f1), 1, 0, 0);
                    r.Line(cap(c->Coo, Rc, a, d, f0), cap(c->Coo, Rc, a, d, f1), 1, 0, 0);
                }
            }
        }
    }
}
