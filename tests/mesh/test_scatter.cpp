// The spot sampler, grass cards, merged copies, plume card and sway poses.
#include "core/random_table.h"
#include "mesh/object3d.h"
#include "mesh/scatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A flat square of side `side` in the xz plane at height y, two faces, its
// normals up; world positions calculated.
CObject3D *ScatterFloor(float side, float y = 0.0f) {
    CObject3D *o = new CObject3D;
    o->Init(4, 2);
    const float h = side * 0.5f;
    o->Vertices[0].Stok.Init(-h, y, -h);
    o->Vertices[1].Stok.Init(-h, y, h);
    o->Vertices[2].Stok.Init(h, y, h);
    o->Vertices[3].Stok.Init(h, y, -h);
    o->Carre(0, 0, 1, 2, 3);
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Calculate();
    return o;
}

// A closed box over [-e, e] in x and z and [-1, 1] in y, as a cover.
CObject3D *ScatterCoverBox(float e, const char *name) {
    CObject3D *o = new CObject3D;
    o->Cube2(2 * e, 2.0f, 2 * e);
    snprintf(o->Name, sizeof(o->Name), "%s", name);
    return o;
}

// Sum of every vertex's rest coordinates, weighted by its index.
double ScatterChecksum(const CObject3D *o) {
    double c = 0;
    for (int i = 0; i < o->nVertices; i++) {
        const CVector &p = o->Vertices[i].Stok;
        c += (i % 7 + 1) * (p.x + 2 * p.y + 3 * p.z);
    }
    return c + o->Coo.x + o->Coo.y + o->Coo.z;
}

void ScatterFree(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

}  // namespace

TEST(Scatter, DensityZeroGivesOneSpotPerFaceOnTheFace) {
    CObject3D *floor = ScatterFloor(50.0f, 2.0f);
    initrandom();
    CSpotList spots;
    ScatterSpots(floor, nullptr, 0, 0, 0, false, spots);
    EXPECT_EQ(spots.count, 2);
    for (CSpot *s = spots.first; s; s = s->next) {
        EXPECT_FLOAT_EQ(s->P.y, 2.0f);
        EXPECT_LE(std::fabs(s->P.x), 25.0f);
        EXPECT_NEAR(std::fabs(s->N.y), 1.0f, 1e-3f);
    }
    // Negated normals point the other way; the list is linked both ways.
    CSpotList neg;
    ScatterSpots(floor, nullptr, 0, 0, 0, true, neg);
    EXPECT_NEAR(neg.first->N.y, -spots.first->N.y, 1e-4f);
    EXPECT_EQ(neg.last->prev, neg.first);
    // Density d: (int)(2 area x d x 0.0015 + 1) per face.
    CSpotList dense;
    ScatterSpots(floor, nullptr, 0, 100, 0, false, dense);
    EXPECT_EQ(dense.count, 2 * (int)(50.0f * 50.0f * 100 * 0.0015f + 1));
    ScatterFree(floor);
}

TEST(Scatter, CoverTestBoundsNamesAndBoundedAttempts) {
    CObject3D *cover = ScatterCoverBox(1.0f, "ROCK");
    CObject3D *added[1] = {cover};
    ScatterCoverSetup(nullptr, 0, added, 1);
    EXPECT_EQ(cover->Visible, 1);
    EXPECT_FLOAT_EQ(cover->Box[0], -1.0f);
    EXPECT_TRUE(ScatterCovered(added, 1, MakeVector(0.2f, 0, 0.3f)));
    // On the bound: not covered; outside: not covered.
    EXPECT_FALSE(ScatterCovered(added, 1, MakeVector(1.0f, 0, 0)));
    EXPECT_FALSE(ScatterCovered(added, 1, MakeVector(0, 0, -1.0f)));
    EXPECT_FALSE(ScatterCovered(added, 1, MakeVector(3, 0, 0)));
    for (const char *name : {"TAGGED", "NAVMESH"}) {
        snprintf(cover->Name, sizeof(cover->Name), "%s", name);
        EXPECT_FALSE(ScatterCovered(added, 1, MakeVector(0.2f, 0, 0.3f))) << name;
    }
    snprintf(cover->Name, sizeof(cover->Name), "ROCK");
    // An object others are instances of does not cover.
    CObject3D *inst = ScatterCoverBox(1.0f, "INST");
    inst->Shared = 0;
    CObject3D *two[2] = {cover, inst};
    ScatterCoverSetup(nullptr, 0, two, 2);
    EXPECT_EQ(cover->Visible, 0);
    EXPECT_EQ(inst->Visible, 0);
    ScatterCoverSetup(nullptr, 0, added, 1);

    // A floor wholly covered, cover per-mille 0: the sampler still ends,
    // with no spot; per-mille 1000 takes the covered spots anyway.
    CObject3D *floor = ScatterFloor(1.0f);
    initrandom();
    CSpotList none;
    ScatterSpots(floor, added, 1, 50, 0, false, none);
    EXPECT_EQ(none.count, 0);
    CSpotList all;
    ScatterSpots(floor, added, 1, 0, 1000, false, all);
    EXPECT_GE(all.count, 1);
    ScatterFree(floor);

    // A wholly covered floor of 200 faces, one spot wanted on each: a small
    // cover per-mille still takes a covered spot at last, so every face
    // gets its spot (a per-mille of 0 ends a face with none, above).
    CObject3D *grid = new CObject3D;
    const int cells = 10;
    grid->Init((cells + 1) * (cells + 1), 2 * cells * cells);
    for (int i = 0; i <= cells; i++)
        for (int j = 0; j <= cells; j++)
            grid->Vertices[i * (cells + 1) + j].Stok.Init(-0.9f + 1.8f * i / cells, 0, -0.9f + 1.8f * j / cells);
    for (int i = 0; i < cells; i++)
        for (int j = 0; j < cells; j++) {
            const int v = i * (cells + 1) + j;
            grid->Carre(2 * (i * cells + j), v, v + 1, v + cells + 2, v + cells + 1);
        }
    grid->SetFaces();
    grid->CalculateNormals(-1);
    grid->Calculate();
    struct Row {
        int cover, spots;
    } rows[] = {{2, 200}, {5, 200}, {20, 200}, {50, 200}, {1000, 200}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.cover);
        initrandom();
        CSpotList spots;
        ScatterSpots(grid, added, 1, 0, row.cover, false, spots);
        EXPECT_EQ(spots.count, row.spots);
    }
    ScatterFree(grid);
    ScatterFree(cover);
    ScatterFree(inst);
}

TEST(Scatter, GrassCardCountsAndRepeatability) {
    CObject3D *floor = ScatterFloor(4.0f);
    struct {
        int first, second, vPerSpot, fPerSpot;
    } cases[] = {{1, 1, 16, 8}, {1, 0, 8, 4}, {0, 1, 8, 4}, {0, 0, 0, 0}, {1, 7, 16, 8}};
    for (const auto &c : cases) {
        initrandom();
        CSpotList spots;
        ScatterSpots(floor, nullptr, 0, 10, 0, false, spots);
        CObject3D *g = ScatterGrassMesh(spots, 3, 10, 20, c.first, c.second, 64, 128);
        EXPECT_EQ(g->nVertices, c.vPerSpot * spots.count);
        EXPECT_EQ(g->nFaces, c.fPerSpot * spots.count);
        EXPECT_STREQ(g->Name, "GRASS");
        for (int f = 0; f < g->nFaces; f++) {
            EXPECT_EQ(g->Faces[f].nT, 3);
            EXPECT_EQ(g->Faces[f].Ref, 1);
        }
        ScatterFree(g);
    }
    // The same table position gives the same grass.
    double sums[2];
    int counts[2];
    for (int run = 0; run < 2; run++) {
        initrandom();
        CSpotList spots;
        ScatterSpots(floor, nullptr, 0, 10, 0, false, spots);
        CObject3D *g = ScatterGrassMesh(spots, 0, 10, 20, 1, 1, 64, 64);
        sums[run] = ScatterChecksum(g);
        counts[run] = g->nVertices;
        ScatterFree(g);
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_DOUBLE_EQ(sums[0], sums[1]);
    ScatterFree(floor);
}

TEST(Scatter, ImpostorCopiesAndPlumes) {
    CObject3D *floor = ScatterFloor(4.0f);
    CObject3D *bank = ScatterCoverBox(0.1f, "BANK");
    bank->Env = 1;
    initrandom();
    CSpotList spots;
    ScatterSpots(floor, nullptr, 0, 10, 0, false, spots);
    CObject3D *m = ScatterImpostorMesh(bank, spots);
    EXPECT_EQ(m->nFaces, bank->nFaces * spots.count);
    EXPECT_EQ(m->nVertices, bank->nVertices * spots.count);
    EXPECT_STREQ(m->Name, "GRASS");
    // The copied mesh's winding is back as it was.
    CObject3D *again = ScatterCoverBox(0.1f, "B");
    EXPECT_EQ(bank->Faces[0].i1, again->Faces[0].i1);
    ScatterFree(again);
    ScatterFree(m);

    CObject3D *card = Plume(1.0f, 2.0f);
    EXPECT_EQ(card->nVertices, 16);
    EXPECT_EQ(card->nFaces, 12);
    const CVector v7 = card->Vertices[7].Stok, v15 = card->Vertices[15].Stok;
    EXPECT_FLOAT_EQ(v7.x, 1.0f);
    EXPECT_FLOAT_EQ(v7.y, 2.0f);
    EXPECT_FLOAT_EQ(v7.z, 3.0f);
    EXPECT_FLOAT_EQ(v15.y, 2.01f);
    EXPECT_FLOAT_EQ(v15.z, 3.0f);
    EXPECT_FLOAT_EQ(card->Vertices[4].Map.y, 0.666f);
    CObject3D *fur = ScatterPlumeMesh(card, spots, MakeVector(0, 0, 1), 5);
    EXPECT_STREQ(fur->Name, "FUR");
    EXPECT_EQ(fur->nFaces, 12 * spots.count);
    EXPECT_EQ(fur->Faces[0].nT, 5);
    ScatterFree(fur);
    // A direction along the normal: u is zero, every copy's x is its spot's.
    CSpotList one;
    one.Append(MakeVector(0.5f, 0, 0), MakeVector(0, 1, 0));
    CObject3D *flat = ScatterPlumeMesh(card, one, MakeVector(0, 1, 0), 0);
    for (int i = 0; i < flat->nVertices; i++) EXPECT_NEAR(flat->Vertices[i].Stok.x + flat->Coo.x, 0.5f, 1e-5f);
    ScatterFree(flat);
    ScatterFree(card);
    ScatterFree(bank);
    ScatterFree(floor);
    EXPECT_FLOAT_EQ(fnc(10.0f), 3.0f);
}

TEST(Scatter, AreaOfAFace) {
    CObject3D *floor = ScatterFloor(2.0f);
    EXPECT_FLOAT_EQ(Area(&floor->Faces[0]), 2.0f);
    ScatterFree(floor);
}

namespace {

// Two separate upright quads (two triangles each) at x = 0 and x = 10,
// from y = 0 to y = 2.
CObject3D *ScatterTwoQuads() {
    CObject3D *o = new CObject3D;
    o->Init(8, 4);
    for (int q = 0; q < 2; q++) {
        const float x = 10.0f * q;
        o->Vertices[4 * q + 0].Stok.Init(x, 0, 0);
        o->Vertices[4 * q + 1].Stok.Init(x + 1, 0, 0);
        o->Vertices[4 * q + 2].Stok.Init(x + 1, 2, 0);
        o->Vertices[4 * q + 3].Stok.Init(x, 2, 0);
        o->Carre(2 * q, 4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

}  // namespace

TEST(Scatter, SwayPoses) {
    CMatrix id;
    id.Id();
    CObject3D *w = ScatterTwoQuads();
    CMatrix keys[2] = {id, id};
    keys[1].RotationAngleVecteur(MakeVector(0, 0, 1), 0.5f);
    CalculatePosesWind(w, keys, 2);
    ASSERT_EQ(w->nKeys, 2);
    for (int i = 0; i < w->nVertices; i++) {
        const CVector d = w->VerticesKeys[0][i].Stok - w->Vertices[i].Stok;
        EXPECT_NEAR(d.Norme(), 0.0f, 1e-5f);
        // A vertex at the top never moves.
        if (w->Vertices[i].Stok.y == 2.0f) {
            EXPECT_NEAR((w->VerticesKeys[1][i].Stok - w->Vertices[i].Stok).Norme(), 0, 1e-5f);
        }
    }
    EXPECT_FLOAT_EQ(w->Vertices[0].Mass, 1.0f);
    // A second call leaves the keys of the first.
    CShortVertex *first = w->VerticesKeys[0];
    CalculatePosesWind(w, keys, 1);
    EXPECT_EQ(w->nKeys, 2);
    EXPECT_EQ(w->VerticesKeys[0], first);
    ScatterFree(w);

    // Two parts, each turning about (cx, ymax, cz) of its own quad: its top
    // stays, its bottom moves.
    CObject3D *h = ScatterTwoQuads();
    CMatrix turn;
    turn.Id();
    turn.RotationAngleVecteur(MakeVector(0, 0, 1), 0.5f);
    CalculatePosesHazard(h, &turn, 1);
    ASSERT_EQ(h->nKeys, 1);
    EXPECT_NE(h->Faces[0].Tag2, h->Faces[2].Tag2);
    EXPECT_EQ(h->Faces[0].Tag2, h->Faces[1].Tag2);
    for (int q = 0; q < 2; q++) {
        const CVector pivot = h->Vertices[4 * q].Placed;
        EXPECT_NEAR(pivot.x, 10.0f * q + 0.5f, 1e-4f);
        EXPECT_FLOAT_EQ(pivot.y, 2.0f);
        EXPECT_NEAR((h->VerticesKeys[0][4 * q + 2].Stok - h->Vertices[4 * q + 2].Stok).Norme(), 0, 1e-5f);
        EXPECT_GT((h->VerticesKeys[0][4 * q].Stok - h->Vertices[4 * q].Stok).Norme(), 0.1f);
    }
    ScatterFree(h);

    // A mesh flat in y: weights 0, keys at rest.
    CObject3D *flat = ScatterFloor(2.0f);
    CalculatePosesWind(flat, &turn, 1);
    for (int i = 0; i < flat->nVertices; i++) {
        EXPECT_EQ(flat->Vertices[i].Mass, 0.0f);
        EXPECT_NEAR((flat->VerticesKeys[0][i].Stok - flat->Vertices[i].Stok).Norme(), 0, 1e-6f);
    }
    ScatterFree(flat);
}
