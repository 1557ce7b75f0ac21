// The living things of the bundled demo: what the file carries (two skinned
// figures with their skeletons and weights, the walker's step keys, two
// plants), and, played by the player in this process, the walker following
// its path and changing its pose, the doll as a ragdoll whose hidden bodies
// fall and carry its skinned mesh, the plants grown at load, the metaball
// blob changing shape and the 3D text turning.
#include "app/frame.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "mesh/physic_object.h"
#include "physics/deformable.h"
#include "physics/physics_env.h"
#include "platform/input.h"
#include "procedural/metaballs.h"
#include "render/3d_api_base.h"
#include "scene/scene_file.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "builtins/builtins_net.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char *const kLifeFigures[2] = {"LIFE_WALKER", "LIFE_DOLL"};

int LifeWorldNamed(WOX *w, const char *name) {
    for (int i = 0; i < w->nbObjects; i++)
        if (w->objects[i] && strcmp(w->objects[i]->Name, name) == 0) return i;
    return -1;
}

float LifeDistance(const CVector &a, const CVector &b) {
    const CVector d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

CNode *LifeNode(CTree *t, int id) {
    CNode *n = nullptr;
    t->GetNodeById(t->Root, &n, id);
    return n;
}

// Where the palette puts the rest joint of bone `id`.
CVector LifeJoint(CTree *t, int id) {
    CNode *n = LifeNode(t, id);
    return n ? n->Pivot * t->Palette[id] : MakeVector(0, 0, 0);
}

struct LifeReleaseScene {
    void operator()(WOX *w) const {
        w->ResetWorldObjectsAnd(1);
        w->API = nullptr;
        delete w;
    }
};

TEST(DemoSceneLifeFile, FiguresKeysAndPlantsTravelInTheFile) {
    // The records only: no renderer.
    const std::string path = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
    std::unique_ptr<WOX, LifeReleaseScene> w(new WOX);
    ASSERT_EQ(w->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS | WOX_LOAD_STOP_AFTER_IMAGES), 1) << WOXFileMessage;
    // Both figures: a biped skeleton, every vertex bound with full weight
    // to one of its bones, and the whole skeleton used by the mesh.
    for (const char *name : kLifeFigures) {
        SCOPED_TRACE(name);
        const int n = LifeWorldNamed(w.get(), name);
        ASSERT_GE(n, 8) << "appended after the room's world objects";
        CTree *t = w->skeletons[n];
        ASSERT_NE(t, nullptr);
        int bones = 0;
        t->GetNbEntries(t->Root, &bones);
        EXPECT_EQ(bones, SKELETON_DEFAULT_BONES);
        const CObject3D *o = w->objects[n];
        ASSERT_GT(o->nVertices, 0);
        bool used[SKELETON_DEFAULT_BONES] = {};
        for (int v = 0; v < o->nVertices; v++) {
            const CVertex &x = o->Vertices[v];
            ASSERT_LT(x.Bones[0], SKELETON_DEFAULT_BONES) << v;
            ASSERT_EQ(x.Weights[0], 1.0f) << v;
            ASSERT_EQ(x.Weights[1], 0.0f) << v;
            used[x.Bones[0]] = true;
        }
        // Bone 16 (between the root and the pelvis) carries no part.
        for (int b = 0; b < SKELETON_DEFAULT_BONES; b++) EXPECT_EQ(used[b], b != 16) << "bone " << b;
        EXPECT_GT(o->Coo.y, -5.0f);
        EXPECT_LT(o->Coo.y, 0.0f) << "above the floor";
    }
    // The walker's step: key 2 mirrors key 0 (the legs swap), keys 1 and 3
    // pass; the doll has no keys.
    CTree *walk = w->skeletons[LifeWorldNamed(w.get(), "LIFE_WALKER")];
    CTree *doll = w->skeletons[LifeWorldNamed(w.get(), "LIFE_DOLL")];
    const int legs[2] = {9, 12};
    for (int s = 0; s < 2; s++) {
        const float a0 = LifeNode(walk, legs[s])->AnglesKeys[0].x, a2 = LifeNode(walk, legs[1 - s])->AnglesKeys[2].x;
        EXPECT_EQ(a0, a2);
        EXPECT_GT(std::fabs(a0 - LifeNode(walk, legs[s])->AnglesKeys[2].x), 30.0f);
        EXPECT_EQ(LifeNode(doll, legs[s])->AnglesKeys[0].x, 0.0f);
    }
    // Two plants on the floor, each with its record.
    ASSERT_EQ(w->nVegetals, 2);
    for (int i = 0; i < 2; i++) EXPECT_NE(w->VegetalRecords[i], nullptr) << i;
}

// A sum over the blob's surface that moves when its shape moves.
double LifeBlobSignature() {
    double s = 0;
    for (int i = 0; i < META.Object.nVertices; i++) {
        const CVector &p = META.Object.Vertices[i].Stok;
        s += p.x * 1.3 + p.y * 0.7 + p.z * 1.9;
    }
    return s + 1000.0 * META.Object.nVertices;
}

struct LifeState {
    CVector walker, walkerFoot, walkerFootRest, dollRoot, dollFoot, textRot;
    double blob = 0;
};

TEST(DemoSceneLifeFrames, WalkerRagdollBlobAndTextMove) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string scene = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
    // On its own: a second player found meanwhile would turn the camera.
    NetOffline = true;
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    const int walker = LifeWorldNamed(&Scene, "LIFE_WALKER"), doll = LifeWorldNamed(&Scene, "LIFE_DOLL");
    ASSERT_GE(walker, 0);
    ASSERT_GE(doll, 0);
    CTree *walk = Scene.skeletons[walker], *limp = Scene.skeletons[doll];
    ASSERT_NE(walk, nullptr);
    ASSERT_NE(limp, nullptr);
    EXPECT_EQ(walk->Active, 1);
    EXPECT_LT(walk->Link, 0) << "the walker is keyed, not a ragdoll";
    // Both skinned figures have their drawing buffers from the load or the
    // ragdoll's making.
    EXPECT_NE(Scene.WorldBuffers[walker], nullptr);
    EXPECT_NE(Scene.WorldBuffers[doll], nullptr);
    // The doll became a ragdoll of environment 0: one hidden prop body per
    // bone and the root, after the scene's own 15 added objects.
    ASSERT_GE(limp->Link, 15);
    const int ragdoll = NUM_DEFORMABLE[doll];
    ASSERT_GE(ragdoll, 0);
    const DeformableRange bodies = WOADDED_DEFORMABLE[ragdoll];
    EXPECT_EQ(bodies.first, limp->Link);
    EXPECT_EQ(bodies.end - bodies.first, SKELETON_DEFAULT_BONES);
    for (int k = bodies.first; k < bodies.end; k++) {
        ASSERT_NE(Props[k], nullptr) << k;
        EXPECT_EQ(Scene.AddedVisible[k], 0) << "the skinned mesh is drawn, not the bodies";
    }
    // The plants grew from the file's vegetation block.
    ASSERT_EQ(Scene.nVegetals, 2);
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(Scene.Vegetals[i][0], nullptr);
        EXPECT_GT(Scene.Vegetals[i][0]->TotalFaces, 100) << i;
        EXPECT_EQ(Scene.Vegetals[i][0]->Refused, 0);
    }
    // The 3D text: the added object that the text built-in made, after the
    // ragdoll's bodies.
    int text = -1;
    for (int j = bodies.end; j < Scene.nbAddedObjects; j++)
        if (Scene.addedObjects[j] && Scene.addedObjects[j]->Attribut == 10) text = j;
    ASSERT_GE(text, 0) << "no 3D text among " << Scene.nbAddedObjects << " added objects";
    EXPECT_GT(Scene.addedObjects[text]->nFaces, 200);

    auto state = [&]() {
        LifeState s;
        const CObject3D *o = Scene.objects[walker];
        s.walker = o->Coo;
        s.walkerFoot = LifeJoint(walk, 11) * o->World;
        s.walkerFootRest = LifeJoint(walk, 11) - LifeJoint(walk, 8);
        s.dollRoot = Props[bodies.first]->position;
        s.dollFoot = LifeJoint(limp, 11);
        s.textRot = Scene.addedObjects[text]->Rot;
        s.blob = LifeBlobSignature();
        return s;
    };
    Rendu();
    const LifeState a = state();
    for (int f = 0; f < 40; f++) Rendu();
    const LifeState b = state();
    // The walker goes round the pillar at 2.2, its feet on the floor, and
    // its pose changes (a foot moves against the pelvis).
    for (const LifeState *s : {&a, &b}) {
        EXPECT_NEAR(std::sqrt(s->walker.x * s->walker.x + s->walker.z * s->walker.z), 2.2f, 0.01f);
        EXPECT_GT(s->walkerFoot.y, -0.35f);
        EXPECT_LT(s->walkerFoot.y, 0.1f);
    }
    EXPECT_GT(LifeDistance(a.walker, b.walker), 0.5f);
    EXPECT_GT(LifeDistance(a.walkerFootRest, b.walkerFootRest), 0.05f);
    // The ragdoll fell from above the step onto it (+y is down) and its
    // skeleton follows the bodies: the foot joint came down with them.
    EXPECT_GT(b.dollRoot.y - a.dollRoot.y, 1.5f);
    EXPECT_LT(b.dollRoot.y, 0.0f);
    EXPECT_GT(b.dollFoot.y - a.dollFoot.y, 0.5f);
    EXPECT_LT(LifeDistance(b.dollFoot, b.dollRoot), 1.7f) << "the skeleton stays with its bodies";
    // The blob's surface is rebuilt in another shape; the text turns.
    EXPECT_GT(META.Object.nFaces, 100);
    EXPECT_NE(a.blob, b.blob);
    EXPECT_GT(std::fabs(b.textRot.y - a.textRot.y), 10.0f);
    PlayerShutDown();
    NetOffline = false;
    CloseTestWindow();
}

// What OPEN makes, counted: the ragdolls, the added objects, the 3D texts
// and the ragdoll bodies left visible.
struct LifeCensus {
    int ragdolls = 0, added = 0, texts = 0, visibleBodies = 0;
};

LifeCensus LifeCount(int doll) {
    LifeCensus c;
    c.ragdolls = NB_DEFORMABLE_ACTIVE;
    c.added = Scene.nbAddedObjects;
    for (int j = 0; j < Scene.nbAddedObjects; j++)
        if (Scene.addedObjects[j] && Scene.addedObjects[j]->Attribut == 10) c.texts++;
    const int ragdoll = NUM_DEFORMABLE[doll];
    if (ragdoll >= 0)
        for (int k = WOADDED_DEFORMABLE[ragdoll].first; k < WOADDED_DEFORMABLE[ragdoll].end; k++)
            c.visibleBodies += Scene.AddedVisible[k] ? 1 : 0;
    return c;
}

TEST(DemoSceneLifeFrames, TabStartsTheShowAgainWithoutCopies) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string scene = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
    NetOffline = true;
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    const int doll = LifeWorldNamed(&Scene, "LIFE_DOLL");
    ASSERT_GE(doll, 0);
    for (int f = 0; f < 20; f++) Rendu();
    const LifeCensus before = LifeCount(doll);
    EXPECT_EQ(before.ragdolls, 1);
    EXPECT_EQ(before.texts, 1);
    EXPECT_EQ(before.visibleBodies, 0);
    const float fallen = Props[WOADDED_DEFORMABLE[NUM_DEFORMABLE[doll]].first]->position.y;
    // Tab twice: each time the script closes and opens again over the same
    // scene, which must end as it began.
    for (int restart = 0; restart < 2; restart++) {
        SCOPED_TRACE(restart);
        TabKeys[KEY_TAB] = 1;
        Rendu();
        EXPECT_EQ(TabKeys[KEY_TAB], 0);
        Rendu();
        const LifeCensus after = LifeCount(doll);
        EXPECT_EQ(after.ragdolls, before.ragdolls);
        EXPECT_EQ(after.added, before.added);
        EXPECT_EQ(after.texts, 1);
        EXPECT_EQ(after.visibleBodies, 0);
        const int ragdoll = NUM_DEFORMABLE[doll];
        ASSERT_GE(ragdoll, 0);
        EXPECT_LT(Props[WOADDED_DEFORMABLE[ragdoll].first]->position.y, fallen) << "the doll falls from the top again";
    }
    PlayerShutDown();
    NetOffline = false;
    CloseTestWindow();
}

}  // namespace
