// Lightning bolts: the bolt table, the shaping by midpoint displacement from
// a fixed table of random values, the ribbon and its drawing.
#include "procedural/lightning.h"

#include "core/random_table.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "script/script_types.h"

#include <cmath>

ThunderBoltEntry ThunderBolts[THUNDER_BOLTS];
int32_t Random_values[THUNDER_RANDOM_VALUES];
int32_t Position_random = 0;
CVector TB[THUNDER_POINTS];
CObject3D ThunderBolt;
CVertexBuffer *vbThunderBolt = nullptr;

// The second test follows nThunderBolts, a count kept outside this file; the third keeps n inside
// the array even if that count were larger than the table.
bool ThunderBoltExists(int n) { return n >= 0 && n < nThunderBolts && n < THUNDER_BOLTS; }

namespace {

const int RIBBON_VERTICES = 24, RIBBON_FACES = 44;


// d scaled to length 1 with an exact square root; `fallback` when d has no
// length.
CVector Unit(const CVector &d, const CVector &fallback) {
    const float l = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated test so that a length that is not a number also takes the fallback.
    if (!(l > 0.0f)) return fallback;
    return d * (1.0f / l);
}

// One of the two unit vectors perpendicular to the unit direction D, as
// CVector::Base chooses them, with exact normalisation.
CVector Perpendicular(const CVector &D, int second) {
    CVector U;
    // Close to the y axis the projection below would leave almost nothing to normalise, so a fixed
    // x direction is used instead.
    if (fabsf(D.y) > 1.0f - 1e-5f) {
        U.Init(D.y < 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f);
    } else {
        const CVector R = MakeVector(0.0f, -1.0f, 0.0f);
        // What is left of (0, -1, 0) once its part along D is removed: for D = (1, 0, 0) the dot
        // product is 0 and U is (0, -1, 0).
        U = Unit(R - D * DotProduct(R, D), MakeVector(1, 0, 0));
    }
    if (!second) return U;
    return Unit(CrossProduct(D, U), MakeVector(0, 0, 1));
}

int NextRandom() {
    const int v = Random_values[Position_random];
    // The wrap keeps the shared cursor within 0 .. 1023; every reader of the table moves it by
    // one.
    Position_random = (Position_random + 1) % THUNDER_RANDOM_VALUES;
    return v;
}

}  // namespace

void GenereThunderBolt(bool withBuffer) {
    initrandom();
    for (int i = 0; i < THUNDER_RANDOM_VALUES; i++) Random_values[i] = staticrandom();
    Position_random = 0;

    if (ThunderBolt.Vertices) ThunderBolt.Free();
    ThunderBolt.Init(RIBBON_VERTICES, RIBBON_FACES);
    // Even vertices lie on the left edge of the texture and odd ones on the right; the second
    // coordinate is constant, so the image varies only across the ribbon.
    for (int v = 0; v < RIBBON_VERTICES; v++) ThunderBolt.Vertices[v].Map.Init(v % 2 ? 1.0f : 0.0f, 1.0f / 3.0f);
    for (int s = 0; s < 11; s++) {
        ThunderBolt.Carre(4 * s, 2 * s, 2 * s + 1, 2 * s + 3, 2 * s + 2);
        // The same four corners in reverse order, so each segment has a face towards either side.
        // Two quads of two triangles over 11 segments make the 44 faces.
        ThunderBolt.Carre(4 * s + 2, 2 * s + 1, 2 * s, 2 * s + 2, 2 * s + 3);
    }
    ThunderBolt.SetFaces();

    if (!withBuffer) return;
    if (vbThunderBolt) FreeVB(vbThunderBolt);
    vbThunderBolt = new CVertexBuffer;
    vbThunderBolt->api = &Render;
    vbThunderBolt->drawByRanges = 0;
    vbThunderBolt->flags = 67108999;
    vbThunderBolt->Init(RIBBON_VERTICES, 3 * RIBBON_FACES);
    vbThunderBolt->drawByRanges = 0;
    vbThunderBolt->LockIndices();
    for (int f = 0; f < RIBBON_FACES; f++) {
        const CFace &F = ThunderBolt.Faces[f];
        vbThunderBolt->SetIndices(f, F.i0, F.i1, F.i2);
    }
    vbThunderBolt->UnlockIndices();
}

void FreeThunderBolt() {
    if (vbThunderBolt) FreeVB(vbThunderBolt);
    // Cleared so that a second call frees nothing twice and AffThunderBolts skips the drawing.
    vbThunderBolt = nullptr;
    if (ThunderBolt.Vertices || ThunderBolt.Faces) ThunderBolt.Free();
}

int AddThunder(CVector a, CVector b, int nt) {
    if (nThunderBolts < 0) nThunderBolts = 0;
    if (nThunderBolts >= THUNDER_BOLTS) return -1;
    // The count grows before SetThunder runs, because SetThunder refuses an index that is not yet
    // below the count.
    const int n = nThunderBolts++;
    SetThunder(n, a, b, nt);
    return n;
}

int SetThunder(int n, CVector a, CVector b, int nt) {
    if (!ThunderBoltExists(n)) return 0;
    ThunderBoltEntry &e = ThunderBolts[n];
    e.A = a;
    e.B = b;
    e.texture = nt;
    e.alpha = 1.0f;
    // The bolt starts at the shared cursor as it stands. Bolts placed with no draw in between
    // therefore read the same numbers and differ only by their end points.
    e.randomPosition = Position_random;
    e.spare = 0;
    return 0;
}

CVector GetThunderA(int n) { return ThunderBoltExists(n) ? ThunderBolts[n].A : MakeVector(0, 0, 0); }
CVector GetThunderB(int n) { return ThunderBoltExists(n) ? ThunderBolts[n].B : MakeVector(0, 0, 0); }

void DelThunder(int n) {
    if (!ThunderBoltExists(n)) return;
    // The last bolt takes the freed slot, so its index changes: with 5 bolts, deleting 1 turns
    // bolt 4 into bolt 1. Callers that hold indices must allow for this.
    ThunderBolts[n] = ThunderBolts[nThunderBolts - 1];
    nThunderBolts--;
}

int GetNBThunder() { return nThunderBolts; }
float GetAlphaThunder(int n) { return ThunderBoltExists(n) ? ThunderBolts[n].alpha : 0.0f; }
void AlphaThunder(int n, float alpha) {
    if (ThunderBoltExists(n)) ThunderBolts[n].alpha = alpha;
}
void ResetThunder() { nThunderBolts = 0; }
int rand2() { return NextRandom(); }

void RecursTB(int a, int b, CVector P, CVector Q) {
    if (a == b) return;
    const CVector d = Q - P;
    const float L = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero-length bolt has no direction: any fixed one serves, the
    // offsets are 0 then.
    const CVector u = Unit(d, MakeVector(1, 0, 0));
    // Both numbers are drawn before the short-span return, so the 13 end spans use them too. One
    // bolt makes 25 calls and takes 50 values; stepping 50 through 1024 gives the period of 512
    // frames, which moving the draws would change.
    const int r1 = NextRandom();
    const int r2 = NextRandom();
    // For a non-negative value the offset runs from -0.125 to 0.1225 of the span's length, so the
    // jags shrink along with the spans.
    const float o1 = (float)((r1 % 100) - 50) * 0.0025f * L;
    const float o2 = (float)((r2 % 100) - 50) * 0.0025f * L;
    const CVector e1 = Perpendicular(u, 0), e2 = Perpendicular(u, 1);
    TB[a] = P;
    TB[b] = Q;
    if (b - a < 2) return;
    const CVector M = (P + Q) * 0.5f + e1 * o1 + e2 * o2;
    // For 0 .. 13 the middle is 6. Both halves get the same M, so the shared point is written
    // twice with one value and the line stays joined.
    const int m = (a + b) / 2;
    RecursTB(a, m, P, M);
    RecursTB(m, b, M, Q);
}

void ThunderBoltAnim(CVector A, CVector B, float) {
    RecursTB(0, THUNDER_POINTS - 1, A, B);
    const CVector d = B - A;
    // Half the ribbon's width, 1/70 of the bolt's length: a bolt 70 long is 1 wide on either side
    // of its line.
    const float w = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z) * 0.014285714f;
    // A camera on its target looks along a fixed axis.
    const CVector V = Unit(Camera - Target, MakeVector(0, 0, 1));
    const CVector S = Perpendicular(V, 1);
    if (!ThunderBolt.Vertices) return;
    for (int k = 0; k < 12; k++) {
        ThunderBolt.Vertices[2 * k].Calc = TB[k] - S * w;
        ThunderBolt.Vertices[2 * k + 1].Calc = TB[k] + S * w;
    }
}

void AffThunderBolts() {
    C3DAPI *r = &Render;
    CMatrix id;
    id.Id();
    r->LoadWorldMatrix(id);
    r->SetParams(RS_DEPTH, DEPTH_ON);
    r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    const CVector up = Camera - Target;
    Init_WorldUp(up.x, up.y, up.z);
    r->SetParams(RS_BLEND, BLEND_HIGH);
    r->LoadWorldMatrix(id);
    for (int i = 0; i < nThunderBolts && i < THUNDER_BOLTS; i++) {
        ThunderBoltEntry &e = ThunderBolts[i];
        // The bolt's own cursor is loaded into the shared one, which the shaping advances, and is
        // saved again afterwards. This happens even without a vertex buffer, so the shapes go on
        // changing.
        Position_random = e.randomPosition;
        ThunderBoltAnim(e.A, e.B, e.alpha);
        e.randomPosition = Position_random;
        if (!vbThunderBolt || !ThunderBolt.Vertices) continue;
        // One vertex buffer serves all bolts, so each must be filled and drawn before the next
        // overwrites it.
        vbThunderBolt->LockVertices();
        for (int v = 0; v < RIBBON_VERTICES; v++) {
            const CVertex &V = ThunderBolt.Vertices[v];
            vbThunderBolt->SetVertex(v, V.Calc);
            vbThunderBolt->SetTexCoo(v, V.Map.x, V.Map.y);
            vbThunderBolt->SetColor(v, 1, 1, 1, e.alpha);
        }
        vbThunderBolt->UnlockVertices();
        CVertexBuffer *fx = &effect_hll_diffuse;
        fx->setTexture("Tex", e.texture);
        fx->setMatrixViewProj("VIEWPROJ");
        fx->setMatrixWorld("WORLD");
        r->SetEffect(fx);
        r->SetVertexBuffer(vbThunderBolt);
        r->DrawVertexBuffer();
        r->SetEffect(nullptr);
    }
    r->SetParams(RS_BLEND, BLEND_OFF);
    r->SetParams(RS_DEPTH, DEPTH_ON);
    Init_WorldUp(0, -1, 0);
}
