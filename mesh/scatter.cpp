// The spot sampler, grass cards, merged impostor copies, plume cards and
// sway poses (see scatter.h).
#include "mesh/scatter.h"

#include "core/random_table.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Linking at the tail keeps acceptance order, which the mesh builders follow as they draw random
// numbers per spot. They also size their arrays from count, so count must match the chain.
void CSpotList::Append(CVector p, CVector n) {
    CSpot *s = new CSpot;
    s->P = p;
    s->N = n;
    s->prev = last;
    if (last)
        last->next = s;
    else
        first = s;
    last = s;
    count++;
}

void CSpotList::Clear() {
    for (CSpot *s = first; s;) {
        // The link is read before the node is freed. Resetting the ends and the count afterwards
        // leaves an empty list that can be filled again.
        CSpot *n = s->next;
        delete s;
        s = n;
    }
    first = last = nullptr;
    count = 0;
}

void ScatterCoverSetup(CObject3D **world, int nWorld, CObject3D **added, int nAdded) {
    for (int i = 0; i < nWorld; i++)
        if (world[i]) world[i]->Calculate();
    for (int i = 0; i < nAdded; i++)
        if (added[i]) added[i]->Calculate();
    for (int i = 0; i < nAdded; i++) {
        CObject3D *o = added[i];
        if (!o) continue;
        o->Visible = 0;
        // An instance (Shared other than -1) keeps Visible 0 and its Box is not written, so
        // ScatterCovered passes over it.
        if (o->Shared != -1) continue;
        o->Visible = 1;
        o->Calculate();
        float *b = o->Box;
        // Box interleaves minimum and maximum per axis (x, x, y, y, z, z), unlike Bounds. It
        // starts inside out, so an object without vertices keeps minimum above maximum and can
        // cover no point.
        b[0] = b[2] = b[4] = 10000.0f;
        b[1] = b[3] = b[5] = -10000.0f;
        for (int v = 0; v < o->nVertices; v++) {
            const CVector &p = o->Vertices[v].Calc;
            b[0] = std::fmin(b[0], p.x), b[1] = std::fmax(b[1], p.x);
            b[2] = std::fmin(b[2], p.y), b[3] = std::fmax(b[3], p.y);
            b[4] = std::fmin(b[4], p.z), b[5] = std::fmax(b[5], p.z);
        }
    }
    // This needs its own pass: the loop above sets Visible to 1 on every non-instance, so an
    // original cleared there could be switched on again when its own turn came later.
    for (int i = 0; i < nAdded; i++) {
        CObject3D *o = added[i];
        if (o && o->Shared >= 0 && o->Shared < nAdded && added[o->Shared]) added[o->Shared]->Visible = 0;
    }
}

bool ScatterCovered(CObject3D **added, int nAdded, CVector P) {
    for (int i = 0; i < nAdded; i++) {
        CObject3D *o = added[i];
        if (!o || o->Visible == 0) continue;
        // The cheap box test comes before the name and face tests. Height is left out of it; the
        // segment below decides how far above or below P a surface may lie.
        if (!(o->Box[0] < P.x && P.x < o->Box[1] && o->Box[4] < P.z && P.z < o->Box[5])) continue;
        if (strncmp(o->Name, "TAG", 3) == 0 || strncmp(o->Name, "NAV", 3) == 0) continue;
        const CVector below = P - MakeVector(0, 8, 0), above = P + MakeVector(0, 2, 0);
        if (o->IntersectObjetApprox(below, above, below)) return true;
    }
    return false;
}

void ScatterSpots(CObject3D *W, CObject3D **added, int nAdded, int density, int cover, bool negate,
                  CSpotList &out) {
    if (!W || !W->Faces || !W->Vertices) return;
    for (int f = 0; f < W->nFaces; f++) {
        const CFace &F = W->Faces[f];
        // A face with a bad index is skipped before any draw, so it does not move the random
        // sequence for the faces after it.
        if (F.i0 < 0 || F.i1 < 0 || F.i2 < 0 || F.i0 >= W->nVertices || F.i1 >= W->nVertices || F.i2 >= W->nVertices)
            continue;
        const CVertex &a = W->Vertices[F.i0], &b = W->Vertices[F.i1], &c = W->Vertices[F.i2];
        const CVector A = a.Calc, AB = b.Calc - A, AC = c.Calc - A;
        const float twiceArea = (AB ^ AC).Norme();
        // The added 1 gives even a tiny face one spot when density is not negative. With twiceArea
        // 250 and density 10, 250 x 0.015 + 1 = 4.75, cut to 4 spots.
        const double wanted = (double)twiceArea * (density * 0.0015) + 1.0;
        // Held to a sound range: a huge face or density must not ask for
        // more spots than an int can count.
        const int n = wanted > 1e7 ? 10000000 : (int)wanted;
        int accepted = 0;
        for (int rejected = 0; accepted < n && rejected < SCATTER_REJECTIONS_IN_A_ROW;) {
            const float r1 = (staticrandom() % 10000) * 0.0001f;
            // Scaling the second draw by 1 - r1 keeps r1 + s below 1, so P stays within the
            // triangle. Draws of 0.25 and 0.5 give s = 0.375, leaving corner A a weight of 0.375.
            const float s = (1.0f - r1) * ((staticrandom() % 10000) * 0.0001f);
            const CVector P = A + r1 * AB + s * AC;
            // Drawn even when the spot turns out to be uncovered, so each attempt uses exactly
            // three values. Moving the draw into the condition below would change later results
            // and break the count behind SCATTER_REJECTIONS_IN_A_ROW.
            const int r3 = staticrandom();
            // With cover 300 the threshold is 700, so a covered spot is still taken for remainders
            // 701 to 999. With cover 0 the remainder would have to exceed 1000, so every covered
            // spot is refused.
            if (ScatterCovered(added, nAdded, P) && !(1000 - cover < r3 % 1000)) {
                // Covered, and the per-mille chance did not take it.
                rejected++;
                continue;
            }
            // Only an unbroken run of refusals ends the face, so each accepted spot starts the
            // count again.
            rejected = 0;
            // The same weights as for P blend the corner normals. The blend is generally shorter
            // than unit length, hence the normalising.
            CVector N = a.NormCalc + r1 * (b.NormCalc - a.NormCalc) + s * (c.NormCalc - a.NormCalc);
            N.Normalise();
            if (negate) N = -1.0f * N;
            out.Append(P, N);
            accepted++;
        }
    }
}

namespace {

// The two quads of one double-sided card across U, from vertex v and face
// slot f on: the front at half-width sw, the back at sw + SMALLF3, both
// hanging h along -N.
void GrassCard(CObject3D *m, int &v, int &f, CVector P, CVector N, CVector U, float sw, float h) {
    // The slightly wider back keeps its corners from coinciding with the front ones. Its quad also
    // starts from the opposite side, which reverses the winding and makes it face the other way.
    const float sw2 = sw + SMALLF3;
    // The card extends against N, so spots sampled with negate set give cards that rise along the
    // surface's own normal.
    const CVector down = h * N;
    const CVector quads[2][4] = {
        {P + sw * U, P - sw * U, P - sw * U - down, P + sw * U - down},
        {P - sw2 * U, P + sw2 * U, P + sw2 * U - down, P - sw2 * U - down},
    };
    const float hi = 1.0f - SMALLF3, lo = SMALLF3;
    const CVector2 maps[4] = {MakeVector2(hi, hi), MakeVector2(lo, hi), MakeVector2(lo, lo), MakeVector2(hi, lo)};
    for (int q = 0; q < 2; q++) {
        for (int k = 0; k < 4; k++) {
            m->Vertices[v + k].Stok = quads[q][k];
            m->Vertices[v + k].Map = maps[k];
        }
        m->Carre(f, v, v + 1, v + 2, v + 3);
        // v and f are the caller's counters: each quad uses four vertices and two faces, and the
        // next card carries on from there.
        v += 4;
        f += 2;
    }
}

// Box centre into the position, rotation cleared.
void CentreOnBox(CObject3D *m) {
    m->Coo = m->BoundingCentered();
    m->Rot.Init(0, 0, 0);
}

}  // namespace

CObject3D *ScatterGrassMesh(CSpotList &spots, int texture, int bladeWidth, int bladeHeight, int firstCard,
                            int secondCard, int texW, int texH) {
    // Sized by the cards actually drawn, so no flag pair can write past
    // the arrays.
    const int cards = (firstCard != 0) + (secondCard != 0);
    CObject3D *m = new CObject3D;
    // Each card takes two quads, so 5 spots with both cards need 80 vertices and 40 faces.
    m->Init(8 * cards * spots.count, 4 * cards * spots.count);
    for (int f = 0; f < m->nFaces; f++) {
        m->Faces[f].nT = (int16_t)texture;
        m->Faces[f].Ref = 1;
    }
    // Card height follows the texture's proportions: 64 x 128 pixels give 2. The casts avoid
    // integer division, and a zero width falls back to square.
    const float ratio = texW != 0 ? (float)texH / (float)texW : 1.0f;
    int v = 0, f = 0;
    for (CSpot *s = spots.first; s; s = s->next) {
        // The scale k runs from 0.7 to just under 1 and is shared by width and height, so a blade
        // keeps its shape.
        const float k = (staticrandom() % 10000) * 3.0000001e-5f + 0.7f;
        float sw = bladeWidth * 0.025f * k;
        // Only remainders 998 and 999 pass, about 2 blades in 1000. Height has its own draw below,
        // so a blade may be stretched in one direction only. Both draws happen for every spot,
        // keeping four per spot.
        if (staticrandom() % 1000 > 997) sw *= 1.7f;
        float sh = k * bladeHeight * 0.025f;
        if (staticrandom() % 1000 > 997) sh *= 1.7f;
        const float h = sh * ratio;
        CVector N = s->N;
        N.Normalise();
        CVector U0, U1;
        U0.Base(N, 0);
        U1.Base(N, 1);
        CMatrix turn;
        turn.Id();
        // The angle covers 0 to just under a quarter turn about N. Both cards turn by the same
        // matrix, so they keep their angle to each other.
        turn.RotationAngleVecteur(N, (staticrandom() % 10000) * 0.00015707963f);
        U0 = U0 * turn;
        U1 = U1 * turn;
        if (firstCard) GrassCard(m, v, f, s->P, N, U0, sw, h);
        if (secondCard) GrassCard(m, v, f, s->P, N, U1, sw, h);
    }
    m->SetFaces();
    m->CalculateNormals(-1);
    CentreOnBox(m);
    snprintf(m->Name, sizeof(m->Name), "GRASS");
    m->UpdateVB = 1;
    m->Modified = 1;
    return m;
}

CObject3D *ScatterImpostorMesh(CObject3D *mesh, CSpotList &spots) {
    if (!mesh) return nullptr;
    const bool reversed = mesh->Env != 0;
    // The source mesh itself is flipped for copying and flipped back after the loop. An early
    // return added in between would leave the caller's mesh reversed.
    if (reversed) mesh->InverseOrientation();
    CGenerator g;
    g.Alloc(mesh->nVertices * spots.count, mesh->nFaces * spots.count);
    for (CSpot *s = spots.first; s; s = s->next) {
        // These values are discarded but still advance the random table. Removing the draws would
        // change the angle of every copy.
        for (int k = 0; k < 3; k++) staticrandom();
        CVector N = s->N;
        N.Normalise();
        const float a = (staticrandom() % 10000) * 0.00015707963f;
        CMatrix R, O;
        R.Id();
        R.RotationAngleVecteur(MakeVector(0, 1, 0), a);
        O.Id();
        O.Orientation_y(s->P, N);
        // Points multiply from the left, so R acts first: the copy turns about its own y axis,
        // then O stands it on the spot.
        g.AddMatrix(mesh, R * O);
    }
    if (reversed) mesh->InverseOrientation();
    CObject3D *m = g.pResObjet();
    CentreOnBox(m);
    snprintf(m->Name, sizeof(m->Name), "GRASS");
    m->UpdateVB = 1;
    m->Modified = 1;
    return m;
}

CObject3D *ScatterPlumeMesh(CObject3D *card, CSpotList &spots, CVector direction, int texture) {
    if (!card) return nullptr;
    CGenerator g;
    g.Alloc(card->nVertices * spots.count, card->nFaces * spots.count);
    CVector D = direction;
    D.Normalise();
    for (CSpot *s = spots.first; s; s = s->next) {
        for (int k = 0; k < 3; k++) staticrandom();
        CVector N = s->N;
        N.Normalise();
        // The tilt runs from 0 to about -0.314 radians (18 degrees) about the card's own x axis,
        // applied before F places the card.
        const float a = (staticrandom() % 10000) * -3.1415926e-5f;
        CMatrix R, F;
        R.Id();
        R.RotationAngleVecteur(MakeVector(1, 0, 0), a);
        CVector u = D ^ N;
        u.Normalise();
        F.Id();
        // Each pointer is read as three floats in a row, which relies on CVector storing x, y and
        // z next to each other.
        const float *cols[3] = {&u.x, &N.x, &D.x};
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 3; i++) F.m[i * 4 + c] = cols[c][i];
        F.m[12] = s->P.x;
        F.m[13] = s->P.y;
        F.m[14] = s->P.z;
        g.AddMatrix(card, R * F);
    }
    CObject3D *m = g.pResObjet();
    CentreOnBox(m);
    m->CalculateNormals(-1);
    // The number is narrowed to 16 bits, so a value outside that range would not survive.
    for (int f = 0; f < m->nFaces; f++) m->Faces[f].nT = (int16_t)texture;
    snprintf(m->Name, sizeof(m->Name), "FUR");
    m->UpdateVB = 1;
    m->Modified = 1;
    return m;
}

CObject3D *Plume(float a, float b) {
    CObject3D *m = new CObject3D;
    m->Init(16, 12);
    // Four rows of two points: the first at height 0, the others at height b, at depths 0, a, 2a
    // and 3a.
    const CVector rest[8] = {
        MakeVector(-a, 0, 0),     MakeVector(a, 0, 0),     MakeVector(-a, b, a),     MakeVector(a, b, a),
        MakeVector(-a, b, 2 * a), MakeVector(a, b, 2 * a), MakeVector(-a, b, 3 * a), MakeVector(a, b, 3 * a),
    };
    const float vs[4] = {0.0f, 0.333f, 0.666f, 1.0f};
    for (int i = 0; i < 16; i++) {
        CVertex &v = m->Vertices[i];
        v.Stok = rest[i % 8];
        // Vertices 8 to 15 repeat the sheet slightly higher as its back, so the two layers do not
        // coincide.
        if (i >= 8) v.Stok.y += SMALLF3;
        // Odd vertices take the right edge and each pair shares a row. Vertex 13 has i % 8 = 5, so
        // it gets x 1 and row 2, y 0.666.
        v.Map = MakeVector2((i % 2) ? 1.0f : 0.0f, vs[(i % 8) / 2]);
    }
    m->Carre(0, 0, 1, 3, 2);
    m->Carre(2, 2, 3, 5, 4);
    m->Carre(4, 4, 5, 7, 6);
    // The back strips list their corners in reverse winding to face the other way. The first
    // argument moves by 2 because each quad fills two face slots.
    m->Carre(6, 10, 11, 9, 8);
    m->Carre(8, 12, 13, 11, 10);
    m->Carre(10, 14, 15, 13, 12);
    m->SetFaces();
    m->CalculateNormals(-1);
    return m;
}

float Area(CFace *f) {
    // Reads the face's vertex pointers and world positions, so both must be up to date. Half the
    // cross product's length is the area: perpendicular sides of 3 and 4 give 6.
    const CVector A = f->p0->Calc;
    return ((f->p1->Calc - A) ^ (f->p2->Calc - A)).Norme() * 0.5f;
}

float fnc(float x) { return 0.3f * x; }

namespace {

// The sway weight of height y between ymin and ymax: 1 at the bottom, 0 at
// the top; a flat range (or a result that is not a number) gives 0.
float SwayWeight(float ymin, float ymax, float y) {
    const float span = ymax - ymin;
    // Written as a negated comparison so that a NaN span also ends here, along with a flat or
    // inverted range.
    if (!(span > 0.0f)) return 0.0f;
    // With ymin 0 and ymax 4, a vertex at height 1 gets (4 - 1) / 4 = 0.75.
    const float w = (ymax - y) / span;
    if (std::isnan(w)) return 0.0f;
    return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
}

// The common frame: true when the mesh takes poses (no keys yet, not an
// instance), with its keys allocated; the current keys and blend cleared.
bool PoseFrame(CObject3D *mesh, int count) {
    // Cleared before the test below, so a mesh that is refused still loses its current keys and
    // blend.
    mesh->KeyFrom = mesh->KeyTo = 0;
    mesh->KeyBlend = 0.0f;
    if (mesh->nKeys != 0 || mesh->Shared != -1) return false;
    mesh->Calculate();
    if (count < 0) count = 0;
    // Callers loop over nKeys, not over their own count, so this limit also bounds how many
    // matrices they read.
    if (count > MAX_MORPH_KEYS) count = MAX_MORPH_KEYS;
    mesh->nKeys = count;
    for (int k = 0; k < count; k++) {
        mesh->VerticesKeys[k] = new CShortVertex[mesh->nVertices > 0 ? mesh->nVertices : 1];
        for (int i = 0; i < mesh->nVertices; i++) {
            // Each key starts as a copy of the rest pose, so a vertex that the caller does not
            // move stays at rest in it.
            mesh->VerticesKeys[k][i].Stok = mesh->Vertices[i].Stok;
            mesh->VerticesKeys[k][i].Norm = mesh->Vertices[i].Norm;
        }
    }
    return true;
}

void PoseFinish(CObject3D *mesh) {
    mesh->CalculateNormals(-1);
    mesh->UpdateVB = 1;
}

}  // namespace

void CalculatePosesWind(CObject3D *mesh, CMatrix *matrices, int count) {
    if (!mesh || !PoseFrame(mesh, count)) return;
    float ymin = 10000.0f, ymax = -10000.0f;
    for (int i = 0; i < mesh->nVertices; i++) {
        ymin = std::fmin(ymin, mesh->Vertices[i].Stok.y);
        ymax = std::fmax(ymax, mesh->Vertices[i].Stok.y);
    }
    for (int i = 0; i < mesh->nVertices; i++)
        mesh->Vertices[i].Mass = SwayWeight(ymin, ymax, mesh->Vertices[i].Stok.y);
    for (int k = 0; k < mesh->nKeys; k++)
        for (int i = 0; i < mesh->nVertices; i++) {
            const CVector p = mesh->Vertices[i].Stok;
            // Squaring concentrates the motion near the bottom: a weight of 0.5 gives e = 0.25, so
            // the pose is a quarter transformed and three quarters rest position. The top, with
            // weight 0, stays put.
            const float e = mesh->Vertices[i].Mass * mesh->Vertices[i].Mass;
            mesh->VerticesKeys[k][i].Stok = e * (p * matrices[k]) + (1.0f - e) * p;
        }
    PoseFinish(mesh);
}

void CalculatePosesHazard(CObject3D *mesh, CMatrix *matrices, int count) {
    if (!mesh || !PoseFrame(mesh, count)) return;
    // Tag2 0 stands for "in no part yet" and Sel 0 for "no weight yet", so earlier face tags and
    // selection marks on the mesh are lost.
    for (int f = 0; f < mesh->nFaces; f++) mesh->Faces[f].Tag2 = 0;
    for (int i = 0; i < mesh->nVertices; i++) mesh->Vertices[i].Sel = 0;
    int groups = 0;
    for (int f = 0; f < mesh->nFaces; f++) {
        if (mesh->Faces[f].Tag2 != 0) continue;
        // Parts are numbered from 1 because 0 marks an unvisited face.
        const int g = ++groups;
        mesh->TagNearToNearFaces(f, f, g);
        // The starting face always belongs to its own part.
        if (mesh->Faces[f].Tag2 == 0) mesh->Faces[f].Tag2 = (int16_t)g;
    }
    for (int g = 1; g <= groups; g++) {
        float ymin = 10000.0f, ymax = -10000.0f, cx = 0.0f, cz = 0.0f;
        int corners = 0;
        for (int f = 0; f < mesh->nFaces; f++) {
            const CFace &F = mesh->Faces[f];
            if (F.Tag2 != g) continue;
            // A vertex counts once for each face corner that uses it. In a quad of two triangles
            // the diagonal's ends count twice, so the mean is over 6 corners, not 4.
            for (int c : {F.i0, F.i1, F.i2}) {
                const CVertex &v = mesh->Vertices[c];
                ymin = std::fmin(ymin, v.Calc.y);
                ymax = std::fmax(ymax, v.Calc.y);
                cx += v.Stok.x;
                cz += v.Stok.z;
                corners++;
            }
        }
        if (corners == 0) continue;
        cx /= corners;
        cz /= corners;
        for (int f = 0; f < mesh->nFaces; f++) {
            const CFace &F = mesh->Faces[f];
            if (F.Tag2 != g) continue;
            for (int c : {F.i0, F.i1, F.i2}) {
                CVertex &v = mesh->Vertices[c];
                // A vertex used by more than one part keeps the weight and pivot of the
                // lowest-numbered one.
                if (v.Sel != 0) continue;
                v.Mass = SwayWeight(ymin, ymax, v.Calc.y);
                v.Sel = 1;
                // Placed is reused to hold the part's pivot for the pose loop below, overwriting
                // the reference position it held.
                v.Placed = MakeVector(cx, ymax, cz);
            }
        }
    }
    for (int k = 0; k < mesh->nKeys; k++)
        for (int i = 0; i < mesh->nVertices; i++) {
            const CVertex &v = mesh->Vertices[i];
            if (v.Sel == 0) continue;  // on no part: stays at rest
            // The cube is stiffer than the square used for wind: a weight of 0.5 gives 0.125.
            const float e = v.Mass * v.Mass * v.Mass;
            const CVector q = v.Stok - v.Placed;
            // Only the displacement from the turn about the pivot is scaled and added, so an
            // identity matrix leaves the vertex at rest.
            mesh->VerticesKeys[k][i].Stok = v.Stok + e * ((q * matrices[k]) - q);
        }
    // This changes the mesh's own texture coordinates for good, pushing each just inside the
    // nearer edge. A value of 0.333 becomes SMALLF3, 0.666 becomes 1 - SMALLF3, and exactly 0.5 is
    // kept.
    for (int i = 0; i < mesh->nVertices; i++) {
        CVector2 &t = mesh->Vertices[i].Map;
        if (t.x < 0.5f) t.x = SMALLF3; else if (t.x > 0.5f) t.x = 1.0f - SMALLF3;
        if (t.y < 0.5f) t.y = SMALLF3; else if (t.y > 0.5f) t.y = 1.0f - SMALLF3;
    }
    PoseFinish(mesh);
}
