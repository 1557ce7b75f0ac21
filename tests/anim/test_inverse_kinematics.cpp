// Inverse kinematics: the chain tables and the joint turns.
#include "skeleton_fixtures.h"

namespace {

// Exercises the solver through its global chain tables. BuildChain lists the bones from the given
// one up towards the root, CalcMatricesAndLengths fills matrices, positions and lengths from that
// list, and the DoInverseCinematic calls turn the bones. The tables describe the chain built last,
// so after a solve the positions have to be worked out again; EndPosition does both steps and
// returns entry 0, the end bone.
CVector EndPosition(CTree &t, int id) {
    EXPECT_TRUE(BuildChain(&t, id));
    CalcMatricesAndLengths();
    return _positions[0];
}

float Distance(const CVector &a, const CVector &b) { return std::sqrt((a - b).Norme2()); }

TEST(InverseKinematics, ChainTables) {
    CTree t;
    MakeChain(t, 4);
    // Moving the root by 1 along z carries the bones below it, so bone 3 with its pivot at (3, 0,
    // 0) is expected at (3, 0, 1).
    Bone(t, 0)->SetTranslate(0, 0, 1);
    ASSERT_TRUE(BuildChain(&t, 3));
    EXPECT_EQ(_nlist, 4);
    EXPECT_EQ(_listnode[0], Bone(t, 3));
    EXPECT_EQ(_listnode[3], t.Root);
    CalcMatricesAndLengths();
    // The entry one past the four bones holds the identity, above the root's own matrix.
    EXPECT_TRUE(IsIdentity(_Ms[4]));
    EXPECT_EQ(_Ms[0].m[14], 1.0f);
    ExpectSameVector(_positions[0], MakeVector(3, 0, 1));
    ExpectSameVector(_positions[3], MakeVector(0, 0, 0));  // the root's pivot as it is
    EXPECT_NEAR(_lengths[0], 1.0f, 1e-5f);
    // From the root's pivot at (0, 0, 0) to bone 1, carried to (1, 0, 1), the distance is the
    // square root of 1 + 1.
    EXPECT_NEAR(_lengths[2], std::sqrt(2.0f), 1e-5f);
    // An id that names no bone leaves the tables as they were.
    EXPECT_FALSE(BuildChain(&t, 4));
    EXPECT_FALSE(BuildChain(&t, -1));
    CTree empty;
    EXPECT_FALSE(BuildChain(&empty, 0));
    EXPECT_EQ(_nlist, 4);
    // The biped's bone 8 goes up its parent link straight to the root.
    CTree b;
    b.Biped();
    ASSERT_TRUE(BuildChain(&b, 10));
    EXPECT_EQ(_nlist, 4);
    EXPECT_EQ(_listnode[2]->Id, 8);
    EXPECT_EQ(_listnode[3]->Id, 0);
}

TEST(InverseKinematics, LongestChainStopsAt127Bones) {
    CTree t;
    MakeChain(t, 128);
    ASSERT_TRUE(BuildChain(&t, 127));
    // Bone 127 and its ancestors make 128 bones, one more than the list takes, so the root is left
    // out.
    EXPECT_EQ(_nlist, 127);
    CalcMatricesAndLengths();
    DoInverseCinematic(&t, 127, 1, 1, 1);  // stays inside the tables
}

TEST(InverseKinematics, RootAndItsChildAndZeroTargetsChangeNothing) {
    CTree t;
    MakeChain(t, 4);
    // Poses the bones away from identity, so that a solver resetting a quaternion would be noticed
    // as well as one turning it.
    Pose(t);
    std::vector<CQuaternion> before;
    for (int k = 0; k < 4; k++) before.push_back(Bone(t, k)->Quaternion);
    DoInverseCinematic(&t, 0, 1, 2, 3);
    DoInverseCinematic(&t, 1, 1, 2, 3);
    DoInverseCinematicNoScale(&t, 1, -4, 2, 3);
    DoInverseCinematic(&t, 3, 0, 0, 0);
    // No bone has id 99, so there is no chain to solve.
    DoInverseCinematic(&t, 99, 1, 1, 1);
    for (int k = 0; k < 4; k++) ExpectSameQuaternion(Bone(t, k)->Quaternion, before[k]);
}

TEST(InverseKinematics, ThreeBoneChainTurnsOnlyTheMiddleBone) {
    struct Case { bool scaled; float x, y, z; CVector offset; };
    const Case cases[] = {
        {false, 0.0f, 1.0f, 0.0f, {0, 1, 0}},
        {false, 0.5f, 0.5f, 0.0f, {-0.5f, 0.5f, 0}},
        {true, 0.0f, 0.1f, -0.1f, {0, 0.8f, 0.8f}},
    };
    for (const Case &c : cases) {
        // Folds the offset into one number that differs per case: 10, 4.5 and 88.
        SCOPED_TRACE(c.offset.x + 10 * c.offset.y + 100 * c.offset.z);
        CTree t;
        MakeChain(t, 3);
        const CVector start = EndPosition(t, 2);
        const CVector target = start + c.offset;
        // Copies, not references, taken before the solve so that they can be compared with the
        // bones after it.
        const CQuaternion root = t.Root->Quaternion, end = Bone(t, 2)->Quaternion;
        const CVector angles = Bone(t, 1)->Angles, pivot = Bone(t, 1)->Pivot;
        if (c.scaled) DoInverseCinematic(&t, 2, c.x, c.y, c.z);
        else DoInverseCinematicNoScale(&t, 2, c.x, c.y, c.z);
        ExpectSameQuaternion(t.Root->Quaternion, root);
        ExpectSameQuaternion(Bone(t, 2)->Quaternion, end);
        ExpectSameVector(Bone(t, 1)->Angles, angles);
        ExpectSameVector(Bone(t, 1)->Pivot, pivot);
        const CQuaternion &q = Bone(t, 1)->Quaternion;
        EXPECT_NE(q.s, 1.0f);
        EXPECT_NEAR(q.s * q.s + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-4f);
        const CVector moved = EndPosition(t, 2);
        // The end only has to come nearer to the target; the test does not ask that it gets there.
        EXPECT_LT(Distance(moved, target), Distance(start, target));
        // The segment keeps its length: the end turns about its parent.
        EXPECT_NEAR(Distance(moved, Bone(t, 1)->Pivot), 1.0f, 1e-3f);
    }
}

TEST(InverseKinematics, Sign) {
    // Zero counts as negative, for whole numbers and floats alike.
    EXPECT_EQ(sign(0), -1);
    EXPECT_EQ(sign(-3), -1);
    EXPECT_EQ(sign(2), 1);
    EXPECT_EQ(sign(0.0f), -1);
    EXPECT_EQ(sign(-0.5f), -1);
    EXPECT_EQ(sign(0.5f), 1);
}

}  // namespace
