// The 2D worlds: bodies, segments, joints, the refresh of world points and
// the contact tests. The step is in physic2d_step.cpp.
#include "physics/physic2d.h"

#include <algorithm>
#include <cmath>
#include <new>

// Keeps 16 worlds of balls and segment polygons and finds where their outlines meet. Bodies hold
// segments in their own frame; calculate() turns these into world points, boxes and rotation
// factors, and the polygon tests read only those, so it has to run after a move, a turn or a
// change of segments. collision() rejects distant pairs, picks a test by body kind and appends
// contacts to arrays shared by the whole world. Bodies and joints sit in gapless tables, so
// deleting one renumbers those behind it.
CPhysic2D *PH2Ds[PH2D_WORLDS] = {};
CPhysic2D *PH2D = nullptr;
CPhysicObject2D *ph = nullptr;

namespace {

// Makes the 16 worlds before main, world 0 current, and ends them after it.
// They live in static storage, which is zero before they are constructed:
// default initialisation then writes only the fields with initial values,
// so the worlds cost the program's start a few pages each, not their 1.2
// MB of tables.
alignas(CPhysic2D) unsigned char worldStorage[PH2D_WORLDS][sizeof(CPhysic2D)];

struct WorldTable {
    WorldTable() {
        // No parentheses after the type: `CPhysic2D()` would zero the whole object first and so
        // touch every page of the tables.
        for (int i = 0; i < PH2D_WORLDS; i++) PH2Ds[i] = new (worldStorage[i]) CPhysic2D;
        PH2D = PH2Ds[0];
    }
    ~WorldTable() {
        PH2D = nullptr;
        ph = nullptr;
        for (CPhysic2D *&w : PH2Ds) {
            // The storage did not come from the heap, so the destructor is called by hand; it
            // deletes the bodies the world still holds.
            w->~CPhysic2D();
            w = nullptr;
        }
    }
} worldTable;

}  // namespace

float _f_abs(float x) { return std::fabs(x); }

// ---------------------------------------------------------------------------
// Segments

bool CSeg2D::intersection(CSeg2D *t, float *px, float *py, float *nx, float *ny, float *depth) {
    // S: P1 + v (P2 - P1); T: Q1 + u (Q2 - Q1).
    const float rx = x2 - x1, ry = y2 - y1;
    const float sx = t->x2 - t->x1, sy = t->y2 - t->y1;
    // Cross product of the two directions. Setting the line equations equal and crossing with one
    // direction removes its parameter, which leaves u and v below. Example: S from (0,0) to (4,0)
    // and T from (1,-1) to (1,1) give denom 8, u 0.5, v 0.25, the point (1,0), the normal (-1,0)
    // and depth 3, the distance of (4,0) from T's line.
    const float denom = rx * sy - ry * sx;
    if (denom == 0.0f) return false;  // parallel or degenerate
    const float qx = t->x1 - x1, qy = t->y1 - y1;
    const float u = (qx * ry - qy * rx) / denom;
    // Written as a negated range so that a NaN parameter is rejected too. Both ends count as part
    // of the segment.
    if (!(u >= 0.0f && u <= 1.0f)) return false;
    const float v = (qx * sy - qy * sx) / denom;
    if (!(v >= 0.0f && v <= 1.0f)) return false;
    *px = x1 + v * rx;
    *py = y1 + v * ry;
    // A zero-length T made denom 0 and has already returned.
    const float len = std::sqrt(sx * sx + sy * sy);
    *nx = (t->y1 - t->y2) / len;
    *ny = (t->x2 - t->x1) / len;
    const float d1 = std::fabs((x1 - t->x1) * *nx + (y1 - t->y1) * *ny);
    const float d2 = std::fabs((x2 - t->x1) * *nx + (y2 - t->y1) * *ny);
    *depth = d1 > d2 ? d1 : d2;
    return true;
}

// ---------------------------------------------------------------------------
// Bodies

void CPhysicObject2D::add(float ax1, float ay1, float ax2, float ay2) {
    CSeg2D *s = segments.InsertLast();
    // The ends are stored swapped, and their order decides which side the normal of intersection()
    // points to: add(0,0,1,0) runs from (1,0) to (0,0) and has the normal (0,-1) at angle 0.
    s->baseX1 = ax2;
    s->baseY1 = ay2;
    s->baseX2 = ax1;
    s->baseY2 = ay1;
    rebuildBox();
}

void CPhysicObject2D::rebuildBox() {
    minX = minY = 100000.0f;
    maxX = maxY = -100000.0f;
    for (CElement<CSeg2D> *e = segments.First; e; e = e->next) {
        const CSeg2D &s = e->data;
        const float xs[2] = {s.baseX1, s.baseX2}, ys[2] = {s.baseY1, s.baseY2};
        for (int k = 0; k < 2; k++) {
            if (xs[k] < minX) minX = xs[k];
            if (xs[k] > maxX) maxX = xs[k];
            if (ys[k] < minY) minY = ys[k];
            if (ys[k] > maxY) maxY = ys[k];
        }
    }
    const float wx = maxX - minX, hy = maxY - minY;
    const float d2 = wx * wx + hy * hy;
    // The full diagonal, not half of it: a 3 by 4 box gives 5, while its corners lie 2.5 from its
    // centre. The distance test in collision() is therefore generous for a centred polygon.
    radius = d2 > 0.0f ? std::sqrt(d2) : 0.0f;
}

// Shifts the frame points only: a box from 2 to 6 in x moves by -4 and becomes -2 to 2. As x and y
// stay, the outline moves in the world, and the world points are stale until the next calculate().
void CPhysicObject2D::center() {
    const float W = maxX - minX, H = maxY - minY;
    const float cx = (minX + maxX) * 0.5f, cy = (minY + maxY) * 0.5f;
    for (CElement<CSeg2D> *e = segments.First; e; e = e->next) {
        e->data.baseX1 -= cx;
        e->data.baseY1 -= cy;
        e->data.baseX2 -= cx;
        e->data.baseY2 -= cy;
    }
    minX = -W * 0.5f;
    minY = -H * 0.5f;
    maxX = W * 0.5f;
    maxY = H * 0.5f;
    radius = std::sqrt(W * W + H * H);
}

void CPhysicObject2D::toWorld(float lx, float ly, float *wx, float *wy) const {
    // A positive angle turns clockwise when y points up: at a quarter turn the frame point (1,0)
    // lands at (x, y - 1). getRelativeVector() is the inverse and must keep the same signs.
    const float c = std::cos(w), s = std::sin(w);
    *wx = x + lx * c + ly * s;
    *wy = y - lx * s + ly * c;
}

void CPhysicObject2D::calculate() {
    const float c = std::cos(w), s = std::sin(w);
    worldMinX = worldMinY = INFINITY;
    worldMaxX = worldMaxY = -INFINITY;
    for (CElement<CSeg2D> *e = segments.First; e; e = e->next) {
        CSeg2D &g = e->data;
        // Same formula as toWorld(), written out so that the sine and cosine are taken once per
        // body.
        g.x1 = x + g.baseX1 * c + g.baseY1 * s;
        g.y1 = y - g.baseX1 * s + g.baseY1 * c;
        g.x2 = x + g.baseX2 * c + g.baseY2 * s;
        g.y2 = y - g.baseX2 * s + g.baseY2 * c;
        worldMinX = std::min(worldMinX, std::min(g.x1, g.x2));
        worldMaxX = std::max(worldMaxX, std::max(g.x1, g.x2));
        worldMinY = std::min(worldMinY, std::min(g.y1, g.y2));
        worldMaxY = std::max(worldMaxY, std::max(g.y1, g.y2));
    }
    // Rotation factors of the contact impulse. A polygon whose box has no
    // width or no height (a stick, or no segments yet) takes the factors of
    // a ball instead of dividing by zero.
    float p = 1.0f, q = 1.0f;
    const float wx = maxX - minX, hy = maxY - minY;
    if (kind != 1 && wx > 0.0f && hy > 0.0f) {
        p = radius / wx;
        q = radius / hy;
    }
    // Symmetric matrix with the factors p and q on the body's own axes, turned with the body. At
    // angle 0 a box 3 wide and 4 high has radius 5, so t11 is q = 1.25, t22 is p = 1.67 and the
    // mixed terms are 0. With p = q = 1 it is the identity at every angle.
    t11 = p * s * s + q * c * c;
    t12 = t21 = (p - q) * s * c;
    t22 = p * c * c + q * s * s;
}

void CPhysicObject2D::free() { segments.Free(); }

// ---------------------------------------------------------------------------
// Bodies in the world

CPhysicObject2D *CPhysic2D::addStatic() {
    if (staticCount >= PH2D_MAX_BODIES) return nullptr;
    CPhysicObject2D *b = new CPhysicObject2D();
    b->id = staticCount;
    statics[staticCount++] = b;
    return b;
}

CPhysicObject2D *CPhysic2D::addDynamic() {
    if (dynamicCount >= PH2D_MAX_BODIES) return nullptr;
    CPhysicObject2D *b = new CPhysicObject2D();
    b->mass = 0.1f;
    // Takes the world's gravity as it is at this call; a later change of the field does not reach
    // fy by itself.
    b->fy = -gravity;
    // The complement keeps dynamic ids negative, slot 0 as -1 and slot 3 as -4, so the sign of a
    // contact's other id tells which table it means.
    b->id = ~dynamicCount;
    dynamics[dynamicCount++] = b;
    return b;
}

CPhysicObject2D *CPhysic2D::addDynamicBall(float R) {
    CPhysicObject2D *b = addDynamic();
    if (b) {
        // The kind sends the body to the circle tests in collision(). A ball needs no segments:
        // its radius is set directly.
        b->kind = 1;
        b->radius = R;
    }
    return b;
}

void CPhysic2D::dropJointsOf(const CPhysicObject2D *body) {
    // Compacts in place: k never passes i, so no joint is overwritten before it has been looked
    // at, and the order of the kept ones stays. The freed tail is zeroed so that it holds no
    // pointer to the body.
    int k = 0;
    for (int i = 0; i < jointCount; i++)
        if (joints[i].a != body && joints[i].b != body) joints[k++] = joints[i];
    for (int i = k; i < jointCount; i++) joints[i] = CPhysicJoint2D();
    jointCount = k;
}

void CPhysic2D::delStatic(int slot) {
    if (slot < 0 || slot >= staticCount) return;
    CPhysicObject2D *gone = statics[slot];
    dropJointsOf(gone);  // only a misused joint names a static body
    // Moves the later bodies down one slot in order, with the id following: deleting slot 1 of 4
    // turns ids 2 and 3 into 1 and 2. Slot numbers a caller kept for them are then out of date.
    for (int i = slot; i + 1 < staticCount; i++) {
        statics[i] = statics[i + 1];
        statics[i]->id = i;
    }
    statics[--staticCount] = nullptr;
    if (ph == gone) ph = nullptr;
    delete gone;
}

void CPhysic2D::delDynamic(int slot) {
    if (slot < 0 || slot >= dynamicCount) return;
    CPhysicObject2D *gone = dynamics[slot];
    // Has to come before the delete, as joints hold plain pointers to their bodies.
    dropJointsOf(gone);
    for (int i = slot; i + 1 < dynamicCount; i++) {
        dynamics[i] = dynamics[i + 1];
        dynamics[i]->id = ~i;
    }
    dynamics[--dynamicCount] = nullptr;
    if (ph == gone) ph = nullptr;
    delete gone;
}

// ---------------------------------------------------------------------------
// Joints

int CPhysic2D::addJointFixe(CPhysicObject2D *a, float x, float y) {
    if (!a || jointCount >= PH2D_MAX_JOINTS) return -1;
    CPhysicJoint2D &j = joints[jointCount];
    j = CPhysicJoint2D();
    j.a = a;
    j.fixed = 1;
    j.fixedX = x;
    j.fixedY = y;
    // Stores the anchor in the body's frame, so it follows the body from here on. The position and
    // angle at this call decide where it sits.
    getRelativeVector(x, y, a->x, a->y, a->w, &j.anchorAX, &j.anchorAY);
    a->jointed = 1;
    // The index holds only until a joint in front of it is deleted, because the table closes its
    // gaps.
    return jointCount++;
}

int CPhysic2D::addJoint(CPhysicObject2D *a, CPhysicObject2D *b, float x, float y) {
    if (!a || !b || jointCount >= PH2D_MAX_JOINTS) return -1;
    CPhysicJoint2D &j = joints[jointCount];
    j = CPhysicJoint2D();
    j.a = a;
    j.b = b;
    j.fixed = 0;
    // One world point is stored in both frames; the two anchors coincide in the world at this
    // moment.
    getRelativeVector(x, y, a->x, a->y, a->w, &j.anchorAX, &j.anchorAY);
    getRelativeVector(x, y, b->x, b->y, b->w, &j.anchorBX, &j.anchorBY);
    a->jointed = 1;
    b->jointed = 1;
    return jointCount++;
}

void CPhysic2D::delJoint(int i) {
    if (i < 0 || i >= jointCount) return;
    for (int k = i; k + 1 < jointCount; k++) joints[k] = joints[k + 1];
    joints[--jointCount] = CPhysicJoint2D();
}

void CPhysic2D::delJoint(CPhysicObject2D *a) {
    // Removes only the first fixed-point joint of the body; joints to another body have b set and
    // are passed over.
    for (int i = 0; i < jointCount; i++)
        if (joints[i].a == a && joints[i].b == nullptr) {
            delJoint(i);
            return;
        }
}

void CPhysic2D::delJoint(CPhysicObject2D *a, CPhysicObject2D *b) {
    // The order of the pair matters: a joint made as (a, b) is not found as (b, a).
    for (int i = 0; i < jointCount; i++)
        if (joints[i].a == a && joints[i].b == b) {
            delJoint(i);
            return;
        }
}

// ---------------------------------------------------------------------------
// Whole world

void CPhysic2D::reset() {
    for (int i = 0; i < dynamicCount; i++) {
        CPhysicObject2D *b = dynamics[i];
        // Clears fy as well, and with it the gravity addDynamic() put there. The linear velocity
        // is kept, the angular one is not.
        b->fx = b->fy = b->torque = b->vw = 0.0f;
    }
}

void CPhysic2D::deleteBodies() {
    // One loop serves both tables up to the larger count, so the shorter one is read past its own
    // count. This relies on unused slots being null, which zeroed storage and the delete methods
    // provide.
    const int used = std::min(std::max(staticCount, dynamicCount), (int)PH2D_MAX_BODIES);
    for (int i = 0; i < used; i++) {
        if (ph && (ph == statics[i] || ph == dynamics[i])) ph = nullptr;
        if (statics[i]) {
            delete statics[i];
            statics[i] = nullptr;
        }
        if (dynamics[i]) {
            delete dynamics[i];
            dynamics[i] = nullptr;
        }
    }
}

void CPhysic2D::free() {
    deleteBodies();
    jointCount = 0;
    contactCount = 0;
    staticCount = 0;
    dynamicCount = 0;
    // deleteBodies() leaves the joints alone, so their pointers to deleted bodies are wiped here.
    for (CPhysicJoint2D &j : joints) j = CPhysicJoint2D();
}

void CPhysic2D::calculate() {
    for (int i = 0; i < staticCount; i++) statics[i]->calculate();
    for (int i = 0; i < dynamicCount; i++) dynamics[i]->calculate();
}

void CPhysic2D::getRelativeVector(float x, float y, float ox, float oy, float angle, float *rx, float *ry) {
    // Undoes toWorld(): for a body at (2,3) turned by a quarter, the world point (2,2) gives the
    // frame point (1,0).
    const float c = std::cos(angle), s = std::sin(angle);
    *rx = c * (x - ox) - s * (y - oy);
    *ry = (y - oy) * c + (x - ox) * s;
}

// ---------------------------------------------------------------------------
// Contact tests

bool CPhysic2D::pushContact(float px, float py, float nx, float ny, float depth, int other) {
    // A full table drops the contact, and the tests then do not count it as a hit. The count is
    // not reset here, so contacts pile up over successive tests.
    if (contactCount >= PH2D_MAX_CONTACTS) return false;
    const int i = contactCount++;
    contactX[i] = px;
    contactY[i] = py;
    normalX[i] = nx;
    normalY[i] = ny;
    contactDepth[i] = depth;
    contactOther[i] = other;
    return true;
}

bool CPhysic2D::collisionballball(CPhysicObject2D *A, CPhysicObject2D *B) {
    const float ex = B->x - A->x, ey = B->y - A->y;
    const float d = std::sqrt(ex * ex + ey * ey);
    // Concentric balls have no contact direction.
    if (!(d > 0.0f)) return false;
    const float ux = ex / d, uy = ey / d;
    // The point lies on A's circle towards B, the normal runs from B to A, and the depth is the
    // overlap: radii 2 and 1 at distance 2.5 give 0.5. collision() has already ensured that the
    // overlap is positive; a direct call has no such check.
    return pushContact(A->x + A->radius * ux, A->y + A->radius * uy, -ux, -uy, A->radius + B->radius - d,
                       B->id);
}

// The circle of `ball` against every world segment of `poly`. The normal
// points towards the ball's centre when normalToBall is set, otherwise away
// from it; the contact's other body is the one that is not resolved.
bool CPhysic2D::ballAgainstSegments(CPhysicObject2D *ball, CPhysicObject2D *poly, bool normalToBall) {
    bool hit = false;
    const float cx = ball->x, cy = ball->y, r = ball->radius;
    const int other = normalToBall ? poly->id : ball->id;
    for (CElement<CSeg2D> *e = poly->segments.First; e; e = e->next) {
        const CSeg2D &s = e->data;
        const float Dx = s.x2 - s.x1, Dy = s.y2 - s.y1;
        const float Fx = s.x1 - cx, Fy = s.y1 - cy;
        const float a = Dx * Dx + Dy * Dy;
        if (!(a > 0.0f)) continue;
        // Puts the segment's point at t into the circle equation and solves a t² + b t + c = 0.
        // Radius 5 at the origin against (-10,3) to (10,3) gives a 400, b -400, c 84, root 160, so
        // t is 0.7 and 0.3 and the points are (4,3) and (-4,3).
        const float b = 2.0f * (Fx * Dx + Fy * Dy);
        const float c = Fx * Fx + Fy * Fy - r * r;
        const float disc = b * b - 4.0f * a * c;
        if (!(disc >= 0.0f)) continue;
        const float root = std::sqrt(disc);
        const float ts[2] = {(-b + root) / (2.0f * a), (-b - root) / (2.0f * a)};
        for (float t : ts) {
            // Roots beyond the ends lie on the line but not on the segment. A segment wholly
            // inside the circle has both roots outside the range and yields no contact.
            if (!(t >= 0.0f && t <= 1.0f)) continue;
            const float px = s.x1 + t * Dx, py = s.y1 + t * Dy;
            float nx = cx - px, ny = cy - py;
            const float len = std::sqrt(nx * nx + ny * ny);
            if (!(len > 0.0f)) continue;
            nx /= len;
            ny /= len;
            if (!normalToBall) {
                nx = -nx;
                ny = -ny;
            }
            // The depth is passed as 0 here, unlike in the other tests. One segment can add two
            // contacts.
            if (pushContact(px, py, nx, ny, 0.0f, other)) hit = true;
        }
    }
    return hit;
}

bool CPhysic2D::collisionballa(CPhysicObject2D *A, CPhysicObject2D *B) { return ballAgainstSegments(A, B, true); }

bool CPhysic2D::collisionballb(CPhysicObject2D *A, CPhysicObject2D *B) { return ballAgainstSegments(B, A, false); }

bool CPhysic2D::collision(CPhysicObject2D *A, CPhysicObject2D *B) {
    const float ex = A->x - B->x, ey = A->y - B->y;
    const float reach = A->radius + B->radius;
    // Compares squares to spare the root. Bodies at exactly the sum of the radii do not count as
    // close, and a NaN position fails as well.
    if (!(ex * ex + ey * ey < reach * reach)) return false;
    if (A->kind == 1 && B->kind == 1) return collisionballball(A, B);
    if (A->kind == 1) return collisionballa(A, B);
    if (B->kind == 1) return collisionballb(A, B);
    // Segments can only cross inside both world boxes; the margin keeps
    // crossings found at a box's very edge.
    const float ax0 = A->worldMinX, ax1 = A->worldMaxX, ay0 = A->worldMinY, ay1 = A->worldMaxY;
    // Grows with the coordinates, as float rounding does: a box from 1000 to 1010 on both axes
    // gets a margin of about 0.4.
    const float margin = 1e-4f * (1.0f + std::fabs(ax0) + std::fabs(ax1) + std::fabs(ay0) + std::fabs(ay1));
    if (ax0 > B->worldMaxX + margin || B->worldMinX > ax1 + margin || ay0 > B->worldMaxY + margin ||
        B->worldMinY > ay1 + margin)
        return false;
    const float bx0 = B->worldMinX - margin, bx1 = B->worldMaxX + margin;
    const float by0 = B->worldMinY - margin, by1 = B->worldMaxY + margin;
    bool hit = false;
    for (CElement<CSeg2D> *ea = A->segments.First; ea; ea = ea->next) {
        const CSeg2D &sa = ea->data;
        // Skips a segment of A that misses B's widened box, before it is paired with every segment
        // of B.
        if (std::min(sa.x1, sa.x2) > bx1 || std::max(sa.x1, sa.x2) < bx0 || std::min(sa.y1, sa.y2) > by1 ||
            std::max(sa.y1, sa.y2) < by0)
            continue;
        for (CElement<CSeg2D> *eb = B->segments.First; eb; eb = eb->next) {
            float px, py, nx, ny, depth;
            // A's segment is S and B's is T, so the normal comes from B's segment and the depth
            // from the ends of A's. Swapping the bodies gives different contacts.
            if (ea->data.intersection(&eb->data, &px, &py, &nx, &ny, &depth) &&
                pushContact(px, py, nx, ny, depth, B->id))
                hit = true;
        }
    }
    return hit;
}
