// Skeleton trees: default skeletons, the palette against Eigen, the pivot
// walks and the key operations.
#include "skeleton_fixtures.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace {

// Column-vector form of a bone's local matrix, composed independently with
// Eigen: T(pivot + translation) * Rq * Re * T(-pivot), with Re the Euler
// rotation of the engine (x, y, z degrees, which for column vectors is
// Rz(-z) Ry(-y) Rx(-x)).
Eigen::Affine3f EigenLocal(const CNode *b) {
    const float d = 3.14159265358979f / 180.0f;
    Eigen::Matrix3f Re = (Eigen::AngleAxisf(-b->Angles.z * d, Eigen::Vector3f::UnitZ()) *
                          Eigen::AngleAxisf(-b->Angles.y * d, Eigen::Vector3f::UnitY()) *
                          Eigen::AngleAxisf(-b->Angles.x * d, Eigen::Vector3f::UnitX()))
                             .toRotationMatrix();
    const Eigen::Quaternionf q(b->Quaternion.s, b->Quaternion.x, b->Quaternion.y, b->Quaternion.z);
    const Eigen::Vector3f p(b->Pivot.x, b->Pivot.y, b->Pivot.z);
    const Eigen::Vector3f t(b->Translation.x, b->Translation.y, b->Translation.z);
    Eigen::Affine3f L = Eigen::Affine3f::Identity();
    L.translate(p + t);
    L.rotate(q.toRotationMatrix());
    L.rotate(Re);
    L.translate(-p);
    return L;
}

// Eigen world matrices down the child links, as the palette walks them.
void EigenWalk(CTree &t, CNode *b, const Eigen::Affine3f &parent, std::vector<Eigen::Affine3f> &out) {
    const Eigen::Affine3f W = parent * EigenLocal(b);
    out[b->Id] = W;
    for (int i = 0; i < b->nChildren; i++)
        if (b->Children[i] != t.Root) EigenWalk(t, b->Children[i], W, out);
}

void ExpectPaletteMatchesEigen(CTree &t) {
    int n = 0;
    t.GetNbEntries(t.Root, &n);
    std::vector<Eigen::Affine3f> ref(n, Eigen::Affine3f::Identity());
    EigenWalk(t, t.Root, Eigen::Affine3f::Identity(), ref);
    t.MatrixPalette();
    for (int k = 0; k < n; k++) {
        // Row-vector palette = transpose of the column-vector matrix.
        const Eigen::Matrix4f M = ref[k].matrix();
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                EXPECT_NEAR(t.Palette[k].m[4 * r + c], M(c, r), 2e-4f * (1 + std::fabs(M(c, r)))) << "bone " << k;
    }
}

TEST(SkeletonTree, DefaultSkeletonsRestAtIdentityWithSharedLinks) {
    for (int quadruped = 0; quadruped < 2; quadruped++) {
        SCOPED_TRACE(quadruped);
        CTree t;
        quadruped ? t.Quadriped() : t.Biped();
        int n = 0;
        t.GetNbEntries(t.Root, &n);
        EXPECT_EQ(n, 17);
        EXPECT_EQ(t.nMatrices, 17);
        EXPECT_EQ(t.Root->Id, 0);
        EXPECT_EQ(t.Root->Parent, nullptr);
        // Bone 8 hangs under bone 16 while its parent link is bone 0.
        CNode *b8 = Bone(t, 8), *b16 = Bone(t, 16);
        EXPECT_EQ(b8->Parent->Id, 0);
        ASSERT_EQ(b16->nChildren, 1);
        EXPECT_EQ(b16->Children[0], b8);
        ASSERT_EQ(t.Root->nChildren, 2);
        EXPECT_EQ(t.Root->Children[0]->Id, 1);
        EXPECT_EQ(t.Root->Children[1]->Id, 16);
        CNode *b1 = Bone(t, 1);
        ASSERT_EQ(b1->nChildren, 3);
        EXPECT_EQ(b1->Children[2]->Id, 15);
        const CVector head = Bone(t, 15)->Pivot, foot = Bone(t, 11)->Pivot;
        EXPECT_EQ(head.y, quadruped ? 5.0f : -4.0f);
        EXPECT_EQ(foot.x, -6.1f);
        EXPECT_EQ(foot.z, quadruped ? -7.0f : -1.0f);
        t.MatrixPalette();
        for (int k = 0; k < 17; k++) EXPECT_TRUE(IsIdentity(t.Palette[k])) << k;
        // A second build makes new bones and leaves the earlier ones alive:
        // a chain that still holds one reads a valid bone.
        CNode *earlier = t.Root, *earlierHead = Bone(t, 15);
        t.Biped();
        n = 0;
        t.GetNbEntries(t.Root, &n);
        EXPECT_EQ(n, 17);
        EXPECT_NE(t.Root, earlier);
        EXPECT_EQ(earlier->Id, 0);
        EXPECT_EQ(earlierHead->Pivot.y, quadruped ? 5.0f : -4.0f);
        EXPECT_EQ(earlierHead->Parent->Id, 1);
    }
}

TEST(SkeletonTree, PosedPaletteMatchesEigenComposition) {
    CTree biped;
    biped.Biped();
    Pose(biped);
    ExpectPaletteMatchesEigen(biped);

    CTree chain;
    MakeChain(chain, 6);
    for (int k = 0; k < 6; k++) {
        CNode *b = Bone(chain, k);
        b->SetEuler(30.0f * k, 15.0f, -20.0f * k);
        b->SetTranslate(0, 0.5f * k, 0);
        CQuaternion q;
        q.SetEuler(5, 40, 10.0f * k);
        b->SetQuaternion(q);
    }
    ExpectPaletteMatchesEigen(chain);
    // A bone turned 90 degrees about z by its quaternion swings its child.
    CTree two;
    MakeChain(two, 3);
    CQuaternion q;
    q.AxisAngle(MakeVector(0, 0, 1), 1.5707963f);
    Bone(two, 1)->SetQuaternion(q);
    two.MatrixPalette();
    const CVector tip = Bone(two, 2)->Pivot * two.Palette[2];
    EXPECT_NEAR(tip.x, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(tip.y), 1.0f, 1e-5f);
}

TEST(SkeletonTree, ChildLinks) {
    CNode a(nullptr, 0), b(&a, 1), c(&a, 2), d(&a, 3);
    EXPECT_TRUE(a.Add(&b));
    EXPECT_FALSE(a.Add(&b));
    EXPECT_EQ(a.nChildren, 1);
    a.Add(&c);
    a.Add(&d);
    a.Del(&d);  // the last one
    EXPECT_EQ(a.nChildren, 2);
    a.Add(&d);
    a.Del(&b);  // the last child fills its slot
    ASSERT_EQ(a.nChildren, 2);
    EXPECT_EQ(a.Children[0], &d);
    EXPECT_EQ(a.Children[1], &c);
    CNode stranger(nullptr, 9);
    a.Del(&stranger);
    EXPECT_EQ(a.nChildren, 2);
    // Every slot used: a further child is refused, nothing is written past.
    std::vector<CNode *> many;
    CNode full(nullptr, 0);
    for (int i = 0; i < SKELETON_MAX_CHILDREN; i++) {
        many.push_back(new CNode(&full, i + 1));
        EXPECT_TRUE(full.Add(many.back()));
    }
    EXPECT_FALSE(full.Add(&stranger));
    EXPECT_EQ(full.nChildren, SKELETON_MAX_CHILDREN);
    for (CNode *n : many) delete n;
}

TEST(SkeletonTree, PivotWalks) {
    CTree t;
    t.Biped();
    CNode *out = Bone(t, 3);
    t.GetNodeById(t.Root, &out, 17);
    EXPECT_EQ(out, Bone(t, 3));  // no bone 17: unchanged

    float v = -100000;
    t.GetMax_y(t.Root, &v);
    EXPECT_EQ(v, 30.0f);
    v = 100000;
    t.GetMin_x(t.Root, &v);
    EXPECT_EQ(v, -11.5f);
    v = 0;
    t.GetScale_y(t.Root, &v);
    EXPECT_EQ(v, 30.0f);
    // The x and z scales: the largest absolute coordinate of the pivots.
    for (int axis : {0, 2}) {
        float lo = 100000, hi = -100000, scale = 0;
        if (axis == 0) t.GetMin_x(t.Root, &lo), t.GetMax_x(t.Root, &hi), t.GetScale_x(t.Root, &scale);
        else t.GetMin_z(t.Root, &lo), t.GetMax_z(t.Root, &hi), t.GetScale_z(t.Root, &scale);
        EXPECT_EQ(scale, std::max(std::fabs(lo), std::fabs(hi))) << axis;
        float big = 1000;
        if (axis == 0) t.GetScale_x(t.Root, &big);
        else t.GetScale_z(t.Root, &big);
        EXPECT_EQ(big, 1000.0f) << "a larger start is kept";
    }
    // Scale and Translate of bone 16's subtree reach bones 8 to 14 only.
    t.Scale(Bone(t, 16), 2, 1, 1);
    t.Translate(Bone(t, 16), 0, 0, 1);
    EXPECT_EQ(Bone(t, 14)->Pivot.x, 12.2f);
    EXPECT_EQ(Bone(t, 14)->Pivot.z, 0.0f);
    EXPECT_EQ(Bone(t, 4)->Pivot.x, 11.5f);
    EXPECT_EQ(Bone(t, 0)->Pivot.z, 3.0f);
    CMatrix m;
    m.Id();
    m.Translation(1, 2, 3);
    t.Apply(m, t.Root);
    EXPECT_EQ(Bone(t, 15)->Pivot.y, -2.0f);
}

TEST(SkeletonTree, AddLengthBonesAfterNode) {
    CTree t;
    MakeChain(t, 3);
    t.AddLengthBonesAfterNode(Bone(t, 0), 2.0f);
    EXPECT_NEAR(Bone(t, 1)->Pivot.x, 3.0f, 1e-4f);
    EXPECT_NEAR(Bone(t, 2)->Pivot.x, 4.0f, 1e-4f);
    // A leaf, and a child on its parent's pivot, move nothing.
    t.AddLengthBonesAfterNode(Bone(t, 2), 5.0f);
    EXPECT_NEAR(Bone(t, 2)->Pivot.x, 4.0f, 1e-4f);
    Bone(t, 2)->SetPivot(3, 0, 0);
    Bone(t, 1)->SetPivot(3, 0, 0);
    t.AddLengthBonesAfterNode(Bone(t, 1), 5.0f);
    EXPECT_EQ(Bone(t, 2)->Pivot.x, 3.0f);
    // Two children: nothing.
    CTree b;
    b.Biped();
    const CVector before = Bone(b, 2)->Pivot;
    b.AddLengthBonesAfterNode(Bone(b, 8), 3.0f);
    ExpectSameVector(Bone(b, 9)->Pivot, MakeVector(-3.5f, 9, 2));
    ExpectSameVector(Bone(b, 2)->Pivot, before);
}

TEST(SkeletonTree, FixBakesThePoseIntoPivots) {
    CTree t;
    MakeChain(t, 3);
    Bone(t, 0)->SetEuler(0, 0, 90);
    Bone(t, 1)->SetTranslate(0, 0, 2);
    t.MatrixPalette();
    const CVector p1 = Bone(t, 1)->Pivot * t.Palette[1], p2 = Bone(t, 2)->Pivot * t.Palette[2];
    t.Fix(t.Root);
    for (int k = 0; k < 3; k++) {
        ExpectSameVector(Bone(t, k)->Angles, MakeVector(0, 0, 0));
        EXPECT_EQ(Bone(t, k)->Quaternion.s, 1.0f);
    }
    ExpectSameVector(Bone(t, 1)->Pivot, p1);
    ExpectSameVector(Bone(t, 2)->Pivot, p2);
    EXPECT_EQ(Bone(t, 1)->Translation.z, 2.0f);  // translation stays
    EXPECT_NEAR(std::fabs(p1.y), 1.0f, 1e-5f);
}

TEST(SkeletonTree, KeysStoreReadInterpolate) {
    CTree t;
    MakeChain(t, 3);
    CNode *b = Bone(t, 2);
    CQuaternion qa, qb;
    qa.Id();
    qb.AxisAngle(MakeVector(0, 1, 0), 1.0f);
    b->SetEuler(10, 20, 30);
    b->SetTranslate(1, 2, 3);
    b->SetScale(2, 2, 2);
    b->SetQuaternion(qa);
    t.StoreKey(4);
    b->SetEuler(30, 0, -30);
    b->SetTranslate(3, 2, 1);
    b->SetScale(4, 1, 0);
    b->SetQuaternion(qb);
    t.StoreKey(9);

    struct Case { int k1, k2; float t; CVector euler, translation, scale; float angle; };
    const Case cases[] = {
        {4, 9, 0.0f, {10, 20, 30}, {1, 2, 3}, {2, 2, 2}, 0.0f},
        {4, 9, 1.0f, {30, 0, -30}, {3, 2, 1}, {4, 1, 0}, 1.0f},
        {4, 9, 0.5f, {20, 10, 0}, {2, 2, 2}, {3, 1.5f, 1}, 0.5f},
        {9, 9, 0.3f, {30, 0, -30}, {3, 2, 1}, {4, 1, 0}, 1.0f},
        {9, 4, 2.0f, {-10, 40, 90}, {-1, 2, 5}, {0, 3, 4}, 1.0f},  // not clamped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        t.InterpolateKeys(c.k1, c.k2, c.t);
        EXPECT_EQ(t.LastKey1, c.k1);
        EXPECT_EQ(t.LastKey2, c.k2);
        EXPECT_EQ(t.LastFraction, c.t);
        EXPECT_NEAR(b->Angles.x, c.euler.x, 1e-4f);
        EXPECT_NEAR(b->Angles.y, c.euler.y, 1e-4f);
        EXPECT_NEAR(b->Angles.z, c.euler.z, 1e-4f);
        EXPECT_NEAR(b->Translation.x, c.translation.x, 1e-5f);
        EXPECT_NEAR(b->Translation.z, c.translation.z, 1e-5f);
        EXPECT_NEAR(b->Scale.x, c.scale.x, 1e-5f);
        EXPECT_NEAR(b->Scale.y, c.scale.y, 1e-5f);
        if (c.t <= 1.0f) {
            // Rotation angle about y of the interpolated quaternion.
            EXPECT_NEAR(2.0f * std::atan2(b->Quaternion.y, b->Quaternion.s), c.angle, 1e-4f);
        }
    }
    t.ReadKey(4);
    ExpectSameVector(b->Angles, MakeVector(10, 20, 30));
    ExpectSameVector(b->Scale, MakeVector(2, 2, 2));
    t.CleanKey(4);
    t.ReadKey(4);
    ExpectSameVector(b->Angles, MakeVector(0, 0, 0));
    ExpectSameVector(b->Scale, MakeVector(1, 1, 1));
    ExpectSameVector(b->Translation, MakeVector(0, 0, 0));
    // Key numbers outside 0 to 255 are ignored, not written past the keys.
    t.StoreKey(256);
    t.StoreKey(-1);
    t.ReadKey(300);
    ExpectSameVector(b->Angles, MakeVector(0, 0, 0));
    // An empty tree still records the last interpolation.
    CTree empty;
    empty.InterpolateKeys(1, 2, 0.25f);
    EXPECT_EQ(empty.LastKey2, 2);
    EXPECT_EQ(empty.LastFraction, 0.25f);
}

TEST(SkeletonTree, BackupRestoreAndReset) {
    CTree t;
    t.Biped();
    Pose(t);
    t.BackupKey();
    CNode *b = Bone(t, 12);
    const CVector angles = b->Angles, scale = b->Scale, tr = b->Translation;
    const CQuaternion q = b->Quaternion;
    t.ReadKey(7);
    b->SetScale(9, 9, 9);
    t.RestoreKey();
    ExpectSameVector(b->Angles, angles);
    ExpectSameVector(b->Scale, scale);
    ExpectSameVector(b->Translation, tr);
    ExpectSameQuaternion(b->Quaternion, q);
    t.Reset(t.Root);
    ExpectSameVector(b->Angles, MakeVector(0, 0, 0));
    EXPECT_EQ(b->Quaternion.s, 1.0f);
    ExpectSameVector(b->Translation, tr);  // Reset keeps translations
}

}  // namespace
