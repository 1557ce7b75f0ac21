// Joint chains: construction, the body slots and constraint rows of a chain,
// and the assembly of its Jacobian blocks into the step's system.
#include "physics/physic_joint.h"

#include "mesh/physic_object.h"
#include "physics/physic.h"

#include <cstring>

// Joints form singly linked chains whose heads sit in the world's joints table: CPhysic starts,
// deletes and frees chains, and Append adds joints at the tail. Called on the head, setupJacobian
// numbers the joints, gives the bodies slots and the joints runs of rows, and keeps these tables
// on the head. BigJacobianPatch and BigJacobian then write a joint's blocks at its row and at
// column 6 * jointSlot. BigJacobianPatch relies on an earlier setupJacobian, which has to run
// again after the chain changes; BigJacobian runs it itself.
CPhysicObject *NewJointAnchor() {
    CPhysicObject *b = new CPhysicObject();
    b->isAnchor = 1;
    return b;
}

// --- Chain construction -------------------------------------------------

namespace {

CPhysicJoint *NewJoint(int type, CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    CPhysicJoint *j = new CPhysicJoint();
    j->jointType = type;
    j->bodyA = a;
    j->bodyB = b;
    j->anchorA = pa;
    j->anchorB = pb;
    return j;
}

}  // namespace

// Tells how many slots the chain would need with a and b added, without touching the slots
// themselves. Counting starts at this joint, so call it on the head. With A-B in the chain, adding
// B-C gives 3, since B is known already.
int CPhysicJoint::SlotsWith(const CPhysicObject *a, const CPhysicObject *b, bool fixed) const {
    // The distinct bodies of the chain, counted as NbreOp will take them.
    const CPhysicObject *seen[PHYSIC_JOINT_SLOTS + 2];
    int n = 0;
    auto take = [&](const CPhysicObject *o, bool always) {
        if (!always)
            for (int i = 0; i < n; i++)
                if (seen[i] == o) return;
        if (n < PHYSIC_JOINT_SLOTS + 2) seen[n] = o;
        n++;
    };
    for (const CPhysicJoint *j = this; j; j = j->next) {
        take(j->bodyA, false);
        // The second body of a fixed joint is counted even when seen before, because NbreOp gives
        // it a new slot each time.
        take(j->bodyB, j->jointType == PHYSIC_JOINT_FIXED);
        // Leaving here bounds n: a pass starts with at most PHYSIC_JOINT_SLOTS bodies and adds
        // two, which is just what seen can hold.
        if (n > PHYSIC_JOINT_SLOTS) return n;
    }
    take(a, false);
    take(b, fixed);
    return n;
}

CPhysicJoint *CPhysicJoint::Append(int type, CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    if (!a || (!b && type != PHYSIC_JOINT_FIXED)) return nullptr;
    // Checked before anything is allocated or linked, so a refused joint leaves the chain and the
    // jointed flags as they were.
    if (SlotsWith(a, b, type == PHYSIC_JOINT_FIXED) > PHYSIC_JOINT_SLOTS) return nullptr;
    CPhysicJoint *last = this;
    while (last->next) last = last->next;
    CPhysicJoint *j = NewJoint(type, a, b, pa, pb);
    last->next = j;
    a->jointed = 1;
    if (type != PHYSIC_JOINT_FIXED) b->jointed = 1;
    return j;
}

CPhysicJoint *CPhysicJoint::AddJoint(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    return Append(PHYSIC_JOINT_RIGID, a, b, pa, pb);
}

CPhysicJoint *CPhysicJoint::AddJointBall(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    return Append(PHYSIC_JOINT_BALL, a, b, pa, pb);
}

CPhysicJoint *CPhysicJoint::AddJointPivot(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    return Append(PHYSIC_JOINT_PIVOT, a, b, pa, pb);
}

// Append gets no second body here; the anchor is made only once the joint is linked, so a refusal
// leaves no anchor behind. The null passed to SlotsWith stands for that coming anchor and takes
// one slot.
CPhysicJoint *CPhysicJoint::Fixe(CVector point, CPhysicObject *a, CVector pa) {
    if (!a || SlotsWith(a, nullptr, true) > PHYSIC_JOINT_SLOTS) return nullptr;
    CPhysicJoint *j = Append(PHYSIC_JOINT_FIXED, a, nullptr, pa, MakeVector(0.0f, 0.0f, 0.0f));
    if (!j) return nullptr;
    j->bodyB = NewJointAnchor();
    // Makes FreeChain delete this anchor together with the joint.
    j->ownsAnchor = 1;
    j->worldPoint = point;
    return j;
}

// Starts a chain in the world's table; null when the table is full.
static CPhysicJoint *StartChain(CPhysic *w, CPhysicJoint *j) {
    if (w->jointCount < 0 || w->jointCount >= PHYSIC_MAX_JOINTS) {
        // The table owns the joints it holds; one that finds no room is freed here, so callers
        // must not use j after a null result.
        delete j;
        return nullptr;
    }
    w->joints[w->jointCount++] = j;
    return j;
}

CPhysicJoint *CPhysic::AddBaseJoint(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    if (!a || !b) return nullptr;
    CPhysicJoint *j = StartChain(this, NewJoint(PHYSIC_JOINT_RIGID, a, b, pa, pb));
    if (j) a->jointed = b->jointed = 1;
    return j;
}

CPhysicJoint *CPhysic::AddBaseJointBall(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    if (!a || !b) return nullptr;
    CPhysicJoint *j = StartChain(this, NewJoint(PHYSIC_JOINT_BALL, a, b, pa, pb));
    if (j) a->jointed = b->jointed = 1;
    return j;
}

CPhysicJoint *CPhysic::AddBaseJointPivot(CPhysicObject *a, CPhysicObject *b, CVector pa, CVector pb) {
    if (!a || !b) return nullptr;
    CPhysicJoint *j = StartChain(this, NewJoint(PHYSIC_JOINT_PIVOT, a, b, pa, pb));
    if (j) a->jointed = b->jointed = 1;
    return j;
}

CPhysicJoint *CPhysic::AddBaseJointFixed(CVector point, CPhysicObject *a, CVector pa) {
    if (!a) return nullptr;
    // A chain begun this way borrows the shared FIXED body and leaves ownsAnchor alone, unlike
    // Fixe, which makes an anchor of its own.
    CPhysicJoint *j = StartChain(this, NewJoint(PHYSIC_JOINT_FIXED, a, &FIXED, pa, MakeVector(0.0f, 0.0f, 0.0f)));
    if (!j) return nullptr;
    j->worldPoint = point;
    a->jointed = 1;
    FIXED.isAnchor = 1;
    return j;
}

void CPhysic::FreeJoints() {
    for (int i = 0; i < jointCount && i < PHYSIC_MAX_JOINTS; i++) {
        CPhysicJoint::FreeChain(joints[i]);
        joints[i] = nullptr;
    }
    jointCount = 0;
}

// Later chains move down one place, so their indices change: deleting 1 of 4 moves 2 to 1 and 3 to
// 2, then clears entry 3.
void CPhysic::DeleteJointSystem(int j) {
    if (j < 0 || j >= jointCount) return;
    CPhysicJoint::FreeChain(joints[j]);
    for (int i = j; i < jointCount - 1; i++) joints[i] = joints[i + 1];
    joints[jointCount - 1] = nullptr;
    jointCount--;
}

void CPhysicJoint::FreeChain(CPhysicJoint *head) {
    CPhysicJoint *j = head;
    while (j) {
        // Read before the delete, as j is gone afterwards.
        CPhysicJoint *n = j->next;
        if (j->ownsAnchor && j->bodyB != &FIXED) delete j->bodyB;  // its trees go with the destructor
        delete[] j->rowStart;
        delete[] j->rowCount;
        delete j;
        j = n;
    }
}

// --- Set-up -------------------------------------------------------------

int CPhysicJoint::Nbre() {
    int n = 0;
    for (CPhysicJoint *j = this; j; j = j->next) j->jointIndex = n++;
    return n;
}

// Slots follow the order of first meeting. For A-B, B-C and C fixed, A, B, C and the anchor get 0,
// 1, 2 and 3. The slot is stored on the body, so numbering another chain that shares the body
// overwrites it.
int CPhysicJoint::NbreOp() {
    slotsUsed = 0;
    auto slotOf = [&](CPhysicObject *b, bool always) {
        if (!b) return;
        if (!always)
            for (int k = 0; k < slotsUsed; k++)
                if (slots[k] == b) return;  // a body met before keeps its first slot
        // SlotsWith keeps chains grown through Append within this limit; a body beyond it would
        // get no slot.
        if (slotsUsed >= PHYSIC_JOINT_SLOTS) return;
        slots[slotsUsed] = b;
        b->jointSlot = slotsUsed++;
    };
    for (CPhysicJoint *j = this; j; j = j->next) {
        slotOf(j->bodyA, false);
        slotOf(j->bodyB, j->jointType == PHYSIC_JOINT_FIXED);
    }
    return slotsUsed;
}

// These counts must agree with the height of the blocks that Block produces, or a block would run
// into the next joint's rows.
int CPhysicJoint::RowsOfType(int type) {
    switch (type) {
    case PHYSIC_JOINT_RIGID: return 4;
    case PHYSIC_JOINT_FIXED: return 3;
    case PHYSIC_JOINT_PIVOT: return 5;
    case PHYSIC_JOINT_BALL: return 3;
    default: return -1;
    }
}

// Row starts are running sums: rigid, ball, fixed gives counts 4, 3, 3, starts 0, 4, 7 and 10 rows
// in total. The arrays are reused until the chain outgrows them.
void CPhysicJoint::setupJacobian() {
    const int n = Nbre();
    const int s = NbreOp();
    if (!rowStart || !rowCount || rowCapacity < n) {
        delete[] rowStart;
        delete[] rowCount;
        rowStart = new int32_t[n > 0 ? n : 1];
        rowCount = new int32_t[n > 0 ? n : 1];
        rowCapacity = n;
    }
    int sum = 0, previous = 0;
    for (CPhysicJoint *j = this; j; j = j->next) {
        int r = RowsOfType(j->jointType);
        // An unknown type repeats the count of the joint before it, or 0 at the head. Block writes
        // nothing for it, so those rows get no entries.
        if (r < 0) r = previous;
        rowStart[j->jointIndex] = sum;
        rowCount[j->jointIndex] = r;
        sum += r;
        previous = r;
    }
    totalRows = sum;
    slotCount = s;
    chainLength = n;
}

// --- Blocks -------------------------------------------------------------

static CVector LeverArm(const CPhysicObject *b, const CVector &p) { return TransformDirection(p, b->orientationMatrix); }

// The lever is turned by the body's current orientationMatrix, so blocks must be made anew after a
// body turns. On false, out holds nothing for this side and the caller has to skip it.
bool CPhysicJoint::Block(int side, CMatrix_MxN *out) const {
    const CPhysicObject *b = side == 0 ? bodyA : bodyB;
    if (!b) return false;
    const float s = side == 0 ? 1.0f : -1.0f;
    const CVector r = LeverArm(b, side == 0 ? anchorA : anchorB);
    switch (jointType) {
    case PHYSIC_JOINT_RIGID: out->Jacobian(r, s); return true;
    case PHYSIC_JOINT_BALL: out->Jacobian3(r, s); return true;
    case PHYSIC_JOINT_PIVOT: out->JacobianPivot(r, s); return true;
    case PHYSIC_JOINT_FIXED:
        // The anchor of a fixed joint has a slot but no block, so nothing is written to its six
        // columns.
        if (side != 0) return false;
        out->Jacobian3(r, s);
        return true;
    default: return false;
    }
}

void CPhysicJoint::PatchMatandtMat(CMatrix_MxN *m, int row, int rowOffset, int column, const CMatrix_MxN *block) {
    if (!m || !block || block->rows <= 0 || block->cols <= 0 || !m->data) return;
    const int r0 = row + rowOffset;
    if (r0 < 0 || column < 0 || r0 + block->rows > m->rows || column + block->cols > m->cols) return;
    // The transpose swaps the roles of rows and columns, so it needs its own bounds test. A 3 x 6
    // block at row 12, column 6 needs 15 rows and 12 columns, its transpose 12 rows and 15
    // columns. If either misses, nothing is written.
    if (column + block->cols > m->rows || r0 + block->rows > m->cols) return;
    for (int i = 0; i < block->rows; i++)
        for (int k = 0; k < block->cols; k++) {
            const float v = block->at(i, k);
            m->at(r0 + i, column + k) = v;
            m->at(column + k, r0 + i) = -v;
        }
}

// Body columns start at 0, and the transposes fill the rows of the same numbers. A firstRow of at
// least 6 * slotCount therefore keeps joint rows and body rows apart.
void CPhysicJoint::BigJacobianPatch(CMatrix_MxN *system, int firstRow, int /*last*/) {
    if (!system || !rowStart) return;
    CMatrix_MxN block;
    for (CPhysicJoint *j = this; j; j = j->next) {
        if (j->jointIndex < 0 || j->jointIndex >= rowCapacity) continue;
        const int row = firstRow + rowStart[j->jointIndex];
        for (int side = 0; side < 2; side++) {
            if (!j->Block(side, &block)) continue;
            const CPhysicObject *b = side == 0 ? j->bodyA : j->bodyB;
            PatchMatandtMat(system, row, 0, 6 * b->jointSlot, &block);
        }
    }
}

// Returns the plain Jacobian, without the negated transposes, in a new matrix that the caller must
// delete.
CMatrix_MxN *CPhysicJoint::BigJacobian() {
    setupJacobian();
    CMatrix_MxN *J = new CMatrix_MxN();
    J->Init(totalRows, 6 * slotCount);
    CMatrix_MxN block;
    for (CPhysicJoint *j = this; j; j = j->next) {
        const int row = rowStart[j->jointIndex];
        for (int side = 0; side < 2; side++) {
            if (!j->Block(side, &block)) continue;
            const CPhysicObject *b = side == 0 ? j->bodyA : j->bodyB;
            const int col = 6 * b->jointSlot;
            if (row + block.rows <= J->rows && col + block.cols <= J->cols) J->Patch(row, col, &block);
        }
    }
    return J;
}

// Turns the anchor first and then adds the position, so the result is only as current as
// orientationMatrix.
CVector CPhysicJoint::WorldAnchorA() const {
    return bodyA ? bodyA->position + TransformDirection(anchorA, bodyA->orientationMatrix) : worldPoint;
}

CVector CPhysicJoint::WorldAnchorB() const {
    return bodyB ? bodyB->position + TransformDirection(anchorB, bodyB->orientationMatrix) : worldPoint;
}
