// The segment tests of the particles: a particle's path of one sub-step,
// from S (its start position) to E (its position), against a plane, a
// triangle face, a quad, a ball, and the bodies of each shape. A hit point
// is S + t (E - S) with 0 <= t <= 1; a recorded contact has depth 0, the
// surface's normal and kind 1 (plane), 2 (body) or 3 (collision mesh).
#include "physics/physic.h"

#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "mesh/sphere_partition.h"

#include <cmath>
#include <cstring>

namespace {

// The unit cube of a box body's root box: corners, faces by corner number
// and their outward normals.
const float kBoxCorner[8][3] = {{-1, 1, 1}, {1, 1, 1},  {1, -1, 1},  {-1, -1, 1},
                                {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
// Row i goes with row i of kBoxNormal. Corners run in the turn that makes EdgeSide positive
// inside: for face 0, X = (0,0,1) against edge 0-1 gives (1,-1,0) ^ (2,0,0) = (0,0,2), and 2 along
// the normal (0,0,1). Reversing a row would make ParticleCollisionQuad refuse points inside that
// face.
const int kBoxFace[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 0, 4, 5}, {2, 1, 5, 6}, {4, 7, 6, 5}};
const float kBoxNormal[6][3] = {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};

// X lies on the inner side of the edge A-B of a face of normal n.
float EdgeSide(const CVector &X, const CVector &A, const CVector &B, const CVector &n) {
    // Neither the edge nor n is brought to unit length, so only the sign means anything; zero is a
    // point on the edge's line.
    return ((X - A) ^ (B - A)) | n;
}

// Smaller root of |S + t (E - S) - C|^2 = R^2; false when the path does
// not move or never reaches the sphere.
bool SphereRoot(const CVector &S, const CVector &E, const CVector &C, float R, float *t) {
    const CVector D = E - S, W = S - C;
    const float a = D | D;
    // Written as a negated comparison so that NaN is refused along with a path of no length, which
    // would divide by zero below.
    if (!(a > 0.0f)) return false;
    const float b = 2.0f * (D | W), c = (W | W) - R * R;
    const float disc = b * b - 4.0f * a * c;
    if (!(disc >= 0.0f)) return false;
    *t = (-b - std::sqrt(disc)) / (2.0f * a);
    return true;
}

CVector UnitOf(CVector v) {
    v.Normalise();
    return v;
}

}  // namespace

// Crossings count from either side, but an end lying exactly on the plane does not. The plane's
// own normal is recorded whichever side the path came from. With record other than 1 the caller
// gets only the answer and no contact is added.
int CPhysic::ParticleCollisionPlane(const CVector &s, const CVector &e, int plane, int record, int list) {
    const CPlane &P = planes[plane];
    const CVector n = MakeVector(P.a, P.b, P.c);
    const float ds = (n | s) + P.d, de = (n | e) + P.d;
    if (!((ds > 0.0f && de < 0.0f) || (ds < 0.0f && de > 0.0f))) return 0;
    if (record == 1) {
        // Both distances carry the same scale of n, so the ratio holds for a normal of any length:
        // ds = 3 and de = -1 give t = 0.75.
        const float t = ds / (ds - de);
        AddContact(list, 0.0f, n, s + (e - s) * t, 1, plane);
    }
    return 1;
}

// One-sided: the path must start strictly in front and end strictly behind. A alone fixes the
// plane, so the four corners have to lie in it. A point exactly on an edge counts as inside, which
// leaves no gap between neighbouring faces.
int CPhysic::ParticleCollisionQuad(const CVector &s, const CVector &e, const CVector &A, const CVector &B,
                                   const CVector &C, const CVector &D, const CVector &n, int kind, int index,
                                   int record, int list) {
    const float ref = n | A, ds = (n | s) - ref, de = (n | e) - ref;
    if (!(ds > 0.0f && de < 0.0f)) return 0;
    const CVector X = s + (e - s) * (ds / (ds - de));
    if (EdgeSide(X, A, B, n) < 0.0f || EdgeSide(X, B, C, n) < 0.0f || EdgeSide(X, C, D, n) < 0.0f ||
        EdgeSide(X, D, A, n) < 0.0f)
        return 0;
    if (record == 1) AddContact(list, 0.0f, n, X, kind, index);
    return 1;
}

int CPhysic::ParticleCollisionFace(const CVector &s, const CVector &e, CFace *f, int kind, int index, int record,
                                   int list) {
    if (!f || !f->p0 || !f->p1 || !f->p2) return 0;
    const CVector &n = f->NormCalc;
    const CVector &V0 = f->p0->Calc, &V1 = f->p1->Calc, &V2 = f->p2->Calc;
    const float ref = n | V0, ds = (n | s) - ref, de = (n | e) - ref;
    if (!(ds > 0.0f)) return 0;
    // A crossing that falls outside the edges does not end the test; it goes on to the nearness
    // check below.
    if (de < 0.0f) {
        const CVector X = s + (e - s) * (ds / (ds - de));
        if (EdgeSide(X, V0, V1, n) >= 0.0f && EdgeSide(X, V1, V2, n) >= 0.0f && EdgeSide(X, V2, V0, n) >= 0.0f) {
            if (record == 1) AddContact(list, 0.0f, n, X, kind, index);
            return 1;
        }
    }
    // A path that ends just in front of the face: its start projected onto
    // the face's plane.
    const float nn = n | n;
    if (!(nn > 0.0f)) return 0;
    // Dividing by n | n makes this a true projection for any normal length: n = (0,2,0) and a
    // start 0.03 above give ds = 0.06, nn = 4 and a shift of 0.03.
    const CVector X = s - n * (ds / nn);
    // 0.0025 is 0.05 squared, the distance of the start from the plane; the end point plays no
    // part here.
    if ((s - X).Norme2() >= 0.0025f) return 0;
    if (!(EdgeSide(X, V0, V1, n) > 0.0f && EdgeSide(X, V1, V2, n) > 0.0f && EdgeSide(X, V2, V0, n) > 0.0f))
        return 0;
    if (record == 1) AddContact(list, 0.0f, n, X, kind, index);
    return 1;
}

// A cheap yes or no used before the exact tests; it records nothing. The end points are checked
// first because a path wholly inside, or one that does not move, has no usable root in SphereRoot.
int CPhysic::ParticleCollisionBall(const CVector &s, const CVector &e, const CVector &centre, float radius) {
    const float r2 = radius * radius;
    if ((s - centre).Norme2() < r2 || (e - centre).Norme2() < r2) return 1;
    float t;
    return SphereRoot(s, e, centre, radius, &t) && t >= 0.0f && t <= 1.0f ? 1 : 0;
}

// Only an entry through the surface counts: a path that starts inside has a negative first root
// and gives no contact.
int CPhysic::ParticleCollisionSphere(const CVector &s, const CVector &e, int body, int record, int list) {
    const CPhysicObject &B = *bodies[body];
    float t;
    if (!SphereRoot(s, e, B.position, B.radius, &t) || t < 0.0f || t > 1.0f) return 0;
    const CVector X = s + (e - s) * t;
    if (record == 1) AddContact(list, 0.0f, UnitOf(X - B.position), X, 2, body);
    return 1;
}

int CPhysic::ParticleCollisionPob(const CVector &s, const CVector &e, int body, CPOB *box, int record, int list) {
    if (!box) return 0;
    const CPhysicObject &B = *bodies[body];
    const CVector c = box->Center * B.worldMatrix;
    // The axes are directions, so they take the orientation alone, while the centre above takes
    // the full world matrix.
    const CVector ax = box->AxisX * B.orientationMatrix, ay = box->AxisY * B.orientationMatrix,
                  az = box->AxisZ * B.orientationMatrix;
    CVector corner[8];
    // Max holds half sizes: a Max[0] of 2 makes the box 4 long along its X axis.
    for (int k = 0; k < 8; k++)
        corner[k] = c + ax * (kBoxCorner[k][0] * box->Max[0]) + ay * (kBoxCorner[k][1] * box->Max[1]) +
                    az * (kBoxCorner[k][2] * box->Max[2]);
    for (int i = 0; i < 6; i++) {
        // The face normal turned with the box's own axes.
        const CVector n = ax * kBoxNormal[i][0] + ay * kBoxNormal[i][1] + az * kBoxNormal[i][2];
        const int *q = kBoxFace[i];
        // Quads are hit only from the front, so a path starting inside the box meets none of them.
        if (ParticleCollisionQuad(s, e, corner[q[0]], corner[q[1]], corner[q[2]], corner[q[3]], n, 2, body, record,
                                  list))
            return 1;
    }
    return 0;
}

int CPhysic::ParticleCollisionCylinder(const CVector &s, const CVector &e, int body, int record, int list) {
    const CPhysicObject &B = *bodies[body];
    const CVector a = UnitOf(B.cylinderAxis * B.orientationMatrix);
    const float R = B.radius, L = B.cylinderLength;
    const CVector c = B.position;
    const CVector w = s - c;
    // A path whose start lies farther from the axis than the radius plus
    // the path's length cannot reach the side.
    const float radial2 = (w | w) - (w | a) * (w | a);
    const float reach = R + (e - s).Norme();
    if (radial2 >= reach * reach) return 0;
    CVector u, v;
    u.Base(a, 0);
    v.Base(a, 1);
    u.Normalise();
    v.Normalise();
    const CVector we = e - c;
    // Seen along the axis the side is a circle of radius R, so the problem becomes a quadratic in
    // two dimensions. A path parallel to the axis shrinks to a point there and is refused by the
    // qa test.
    const float sx = w | u, sy = w | v, ex = we | u, ey = we | v;
    const float dx = ex - sx, dy = ey - sy;
    const float qa = dx * dx + dy * dy;
    if (!(qa > 0.0f)) return 0;
    const float qb = 2.0f * (sx * dx + sy * dy), qc = sx * sx + sy * sy - R * R;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (!(disc >= 0.0f)) return 0;
    const float t = (-qb - std::sqrt(disc)) / (2.0f * qa);
    if (t < 0.0f || t > 1.0f) return 0;
    const CVector X = s + (e - s) * t;
    // The circle ignores height, so the hit must also lie within half the length either side of
    // the centre. The end discs are not tested.
    if (!(f_abs((X - c) | a) < L * 0.5f)) return 0;
    if (record == 1) AddContact(list, 0.0f, UnitOf(X - c), X, 2, body);
    return 1;
}

int CPhysic::ParticleCollisionObject(const CVector &s, const CVector &e, int body, int record, int list) {
    const CPhysicObject &B = *bodies[body];
    CObject3D *m = B.mesh;
    if (!m || !m->Faces || !m->Vertices || m->nFaces <= 0) return 0;
    if (!ParticleCollisionBall(s, e, B.position, B.radius)) return 0;
    const CFaceCollision *fc = FaceCollisionOf(m);
    const CSpherePartition *partition = (const CSpherePartition *)B.spherePartition;
    // Filled only when there is a partition, and read only behind the same check.
    uint8_t marked[64];
    if (partition) {
        for (int k = 0; k < 64; k++) {
            const CSpherePartitionCell &cell = partition->Cells[k];
            marked[k] = cell.Used && ParticleCollisionBall(s, e, cell.WorldCentre, cell.Radius) ? 1 : 0;
        }
    }
    const float len = (e - s).Norme();
    for (int f = 0; f < m->nFaces; f++) {
        CFace *F = &m->Faces[f];
        if (F->i0 < 0 || F->i1 < 0 || F->i2 < 0 || F->i0 >= m->nVertices || F->i1 >= m->nVertices ||
            F->i2 >= m->nVertices)
            continue;
        // A face is skipped only when the cells of all three corners are missed; one marked cell
        // keeps it. The mask holds the index within the 64 entries.
        if (partition && !marked[m->Vertices[F->i0].Cell & 63] && !marked[m->Vertices[F->i1].Cell & 63] &&
            !marked[m->Vertices[F->i2].Cell & 63])
            continue;
        if (fc && !((s - fc[f].Centre).Norme() < fc[f].Radius + len)) continue;
        // The first face hit in mesh order ends the search, so a body adds at most one contact per
        // path, not necessarily the nearest along it.
        if (ParticleCollisionFace(s, e, F, 2, body, record, list)) return 1;
    }
    return 0;
}

// ParticlesPhase calls this once the body's bounding ball has been met; a result of 1 also wakes
// the body and restarts its rest count.
int CPhysic::ParticleCollisionProp(const CVector &s, const CVector &e, int body, int record, int list) {
    switch (bodies[body]->shapeType) {
    case 2: return ParticleCollisionSphere(s, e, body, record, list);
    case 3: return ParticleCollisionPob(s, e, body, bodies[body]->pob, record, list);
    case 5: return ParticleCollisionCylinder(s, e, body, record, list);
    case 6: return ParticleCollisionObject(s, e, body, record, list);
    default: return 0;  // cubes and sphere trees are not met by particles
    }
}

int CPhysic::ParticleCollisionMesh(const CVector &s, const CVector &e, int slot, CCollisionMesh *mesh, int record,
                                   int list) {
    if (!mesh || !mesh->Mesh || !mesh->Mesh->Faces) return 0;
    // A ball about the start that holds the whole path with half a unit to spare: a path of length
    // 2 searches within 2.5.
    const float r = (e - s).Norme() + 0.5f;
    if (!IsPobSphere(s, r, mesh->Extent, mesh->Owner, mesh->Radius)) return 0;
    CList<int> *faces = mesh->Tree.GetFaceList(s, r, mesh->Owner, 0);
    if (!faces) return 0;
    CObject3D *o = mesh->Mesh;
    int hit = 0;
    for (CElement<int> *el = faces->First; el; el = el->next) {
        const int f = el->data;
        if (f < 0 || f >= o->nFaces) continue;
        // Unlike a body's mesh, the search goes on after a hit, so one path can add several
        // contacts. They carry the slot, by which ParticlesPhase finds the mesh's friction and
        // response.
        hit |= ParticleCollisionFace(s, e, &o->Faces[f], 3, slot, record, list);
    }
    return hit;
}
