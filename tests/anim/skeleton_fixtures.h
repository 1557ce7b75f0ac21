// Small trees and comparisons shared by the skeleton tests.
#pragma once

#include "scene/skeleton.h"

#include <gtest/gtest.h>

#include <vector>

// A chain of n bones, bone k the only child of bone k - 1, pivots along x
// at 0, 1, 2, ...; palette and bone matrices allocated.
inline void MakeChain(CTree &t, int n) {
    // Scratch list for linking only; afterwards the bones are reached from t.Root. n must be at
    // least 1, because b[0] becomes the root.
    std::vector<CNode *> b(n);
    for (int k = 0; k < n; k++) {
        b[k] = new CNode(k ? b[k - 1] : nullptr, k);
        b[k]->SetPivot((float)k, 0.0f, 0.0f);
        // The constructor sets the link up to the parent, and this call the link down to the
        // child; ExpectSameTree compares both directions.
        if (k) b[k - 1]->Add(b[k]);
    }
    t.Root = b[0];
    t.AllocMatrices(n);
}

inline CNode *Bone(CTree &t, int id) {
    // Starts as null, so a search that stores nothing returns null; ExpectSameTree asserts on that
    // before it reads a bone.
    CNode *b = nullptr;
    t.GetNodeById(t.Root, &b, id);
    return b;
}

// A pose and keys that differ from bone to bone and from key to key.
inline void Pose(CTree &t) {
    int n = 0;
    t.GetNbEntries(t.Root, &n);
    // Bones are looked up by id from 0 to n - 1, so the ids must run without gaps, as MakeChain
    // numbers them.
    for (int k = 0; k < n; k++) {
        CNode *b = Bone(t, k);
        // Counting from 1 keeps bone 0 from getting all zeros: its angles are (10, -5, 3) and
        // those of bone 1 are (20, -10, 6).
        const float f = (float)(k + 1);
        b->SetEuler(10 * f, -5 * f, 3 * f);
        b->SetTranslate(0.1f * f, -0.2f * f, 0.3f);
        b->SetScale(1 + 0.1f * f, 2, 3);
        CQuaternion q;
        q.Init(1, 0.1f * f, -0.05f * f, 0.2f);
        q.Normalise();
        b->SetQuaternion(q);
        for (int j = 0; j < SKELETON_KEYS; j++) {
            b->AnglesKeys[j].Init(f, (float)j, -f * j);
            b->TranslationKeys[j].Init(-f, 0.5f * j, f);
            b->ScaleKeys[j].Init(f + j, 1, 2);
            b->QuaternionKeys[j].Init(1, 0.001f * j, f, 0);
        }
    }
    t.Active = 1;
    t.Position.Init(1, 2, 3);
    t.Rotation.Init(4, 5, 6);
    // Each element gets its own number, matrix 1 starting at 16, so a matrix stored under the
    // wrong bone or shifted by an element shows up in a comparison.
    for (int k = 0; k < t.nMatrices; k++)
        for (int i = 0; i < 16; i++) t.Matrices[k].m[i] = (float)(k * 16 + i);
}

inline void ExpectSameVector(const CVector &a, const CVector &b) {
    // Compared exactly and without a tolerance: the helper is for values that were copied or left
    // alone, not computed again.
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

inline void ExpectSameQuaternion(const CQuaternion &a, const CQuaternion &b) {
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

// Same bones, links, pose, keys, settings and bone matrices.
inline void ExpectSameTree(CTree &a, CTree &b) {
    int na = 0, nb = 0;
    a.GetNbEntries(a.Root, &na);
    b.GetNbEntries(b.Root, &nb);
    // A fatal check leaves this helper only, and the calling test goes on. The counts must agree
    // before the loop, which looks up the same ids in both trees.
    ASSERT_EQ(na, nb);
    EXPECT_EQ(a.Active, b.Active);
    ExpectSameVector(a.Position, b.Position);
    ExpectSameVector(a.Rotation, b.Rotation);
    ASSERT_EQ(a.Root != nullptr, b.Root != nullptr);
    if (a.Root) {
        EXPECT_EQ(a.Root->Id, b.Root->Id);
    }
    for (int k = 0; k < na; k++) {
        SCOPED_TRACE(k);
        CNode *x = Bone(a, k), *y = Bone(b, k);
        ASSERT_TRUE(x && y);
        // Ids are compared because the pointers differ between two trees; -1 stands for no parent,
        // so a root matches only another root.
        EXPECT_EQ(x->Parent ? x->Parent->Id : -1, y->Parent ? y->Parent->Id : -1);
        ASSERT_EQ(x->nChildren, y->nChildren);
        for (int i = 0; i < x->nChildren; i++) EXPECT_EQ(x->Children[i]->Id, y->Children[i]->Id);
        ExpectSameVector(x->Pivot, y->Pivot);
        ExpectSameVector(x->Angles, y->Angles);
        ExpectSameVector(x->Translation, y->Translation);
        ExpectSameVector(x->Scale, y->Scale);
        ExpectSameQuaternion(x->Quaternion, y->Quaternion);
        for (int j = 0; j < SKELETON_KEYS; j++) {
            ExpectSameVector(x->AnglesKeys[j], y->AnglesKeys[j]);
            ExpectSameVector(x->TranslationKeys[j], y->TranslationKeys[j]);
            ExpectSameVector(x->ScaleKeys[j], y->ScaleKeys[j]);
            ExpectSameQuaternion(x->QuaternionKeys[j], y->QuaternionKeys[j]);
        }
        ASSERT_GT(b.nMatrices, k);
        for (int i = 0; i < 16; i++) EXPECT_EQ(a.Matrices[k].m[i], b.Matrices[k].m[i]);
    }
}

inline bool IsIdentity(const CMatrix &m, float tol = 1e-6f) {
    // In a 4 by 4 matrix stored as 16 floats the diagonal sits at 0, 5, 10 and 15, the multiples
    // of 5.
    for (int i = 0; i < 16; i++)
        if (std::fabs(m.m[i] - ((i % 5 == 0) ? 1.0f : 0.0f)) > tol) return false;
    return true;
}
