// The check of the frame's metaball preview: the preview instance is
// unbuffered and without the environment form (the full four refinement
// steps, no vertex buffer), and its surface is that of an instance so set
// with the adding balls of the scene's world objects, the same level and
// step; its texture v lies within 0 .. 1.
#pragma once

#include "procedural/metaballs.h"
#include "scene/edit_selection.h"
#include "scene/wox.h"

#include <gtest/gtest.h>

#include <memory>

const int PREVIEW_ADDING_BALL_KIND = 666;

// The number of adding balls the reference was given.
inline int ExpectMetaballPreviewOfTheScene(const WOX &s) {
    EXPECT_EQ(METABALLS.Buffered, 0);
    EXPECT_EQ(METABALLS.EnvMap, 0);
    EXPECT_EQ(METABALLS.Refine, 4);
    EXPECT_EQ(METABALLS.VBBuilt, 0);
    std::unique_ptr<CMetaballs> ref(new CMetaballs());
    ref->Buffered = ref->EnvMap = 0;
    int balls = 0;
    for (int i = 0; i < s.nbObjects; i++) {
        CObject3D *o = s.objects[i];
        if (!o || o->Env != PREVIEW_ADDING_BALL_KIND) continue;
        ref->AddMetaball(o->Coo, o->CalculateRadius());
        balls++;
    }
    ref->SetEquipotentielle((float)METABALLS_POTENTIEL / 70.0f, 0.0001f);
    ref->Step = 0.5f + 0.0995f * (float)METABALLS_PERCENT;
    ref->Calculate();
    EXPECT_EQ(ref->Object.nVertices, METABALLS.Object.nVertices);
    for (int i = 0; i < ref->Object.nVertices && i < METABALLS.Object.nVertices; i++) {
        const CVertex &a = METABALLS.Object.Vertices[i], &b = ref->Object.Vertices[i];
        EXPECT_FLOAT_EQ(a.Stok.x, b.Stok.x) << i;
        EXPECT_FLOAT_EQ(a.Stok.y, b.Stok.y) << i;
        EXPECT_FLOAT_EQ(a.Stok.z, b.Stok.z) << i;
        EXPECT_GE(a.Map.y, 0.0f) << i;
        EXPECT_LE(a.Map.y, 1.0f) << i;
    }
    return balls;
}
