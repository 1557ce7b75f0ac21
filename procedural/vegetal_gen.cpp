// Plant generation: the branching skeleton, its cylinders or metaball body,
// the leaves, and the level meshes and buffers.
#include "scene/vegetal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "procedural/metaballs.h"
#include "procedural/random_manager.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/texture_pool.h"

namespace {

// trunc(v) bounded to [lo, hi]; lo for a value that is not a number.
int TruncBounded(float v, int lo, int hi) {
    // A NaN fails the comparison with itself and gives lo. Both bounds are tested before the cast,
    // since converting a float outside the range of int is undefined.
    if (!(v == v)) return lo;
    if (v <= (float)lo) return lo;
    if (v >= (float)hi) return hi;
    return (int)v;
}

bool Finite(float v) { return std::isfinite(v); }

bool ParamsFinite(const CVegetalParams &p) {
    if (!Finite(p.Param1) || !Finite(p.LengthFactor) || !Finite(p.RadiusFactor) || !Finite(p.BranchFactor) ||
        !Finite(p.LeafSize) || !Finite(p.StartFraction) || !Finite(p.Twist))
        return false;
    for (float e : p.Extra)
        if (!Finite(e)) return false;
    return true;
}

// A raw draw: the value at the cursor, the cursor then stepping by 10.
int RawDraw(CRandomManager *r) {
    if (!r || r->Count <= 0) return 0;
    const int v = r->Values[r->Cursor];
    r->Cursor = (r->Cursor + 10) % r->Count;
    return v;
}

// The normalised vector of three draws of amplitude k, x first.
CVector UnitDraw(CRandomManager *r, int k) {
    // Separate statements fix the drawing order; as arguments of one call the draws could run in
    // any order and change the plant grown from a given seed.
    CVector v;
    v.x = (float)r->getRand(k);
    v.y = (float)r->getRand(k);
    v.z = (float)r->getRand(k);
    v.Normalise();
    return v;
}

CVector Rotated(const CVector &n, float ax, float ay, float az) {
    CMatrix R;
    R.Id();
    R.RotationDegre(ax, ay, az);
    return n * R;
}

const int RootAngles[10] = {0, 67, 125, 245, 133, 14, 177, 329, 276, 89};

}  // namespace

// One more segment, unless the plant has reached its bound.
bool CVegetal::Grow(int level) {
    // Truncated does more than report: Children tests it before each child and before the tip, so
    // once it is set the whole recursion unwinds. The level test also keeps level usable as an
    // index into Generators.
    if (level < 0 || level >= VEGETAL_LEVELS || Segments >= MaxSegments) {
        Truncated = 1;
        return false;
    }
    Segments++;
    return true;
}

// Places o by the frame at `at` whose y (leaves) or z (branches) axis is n,
// and appends it to the accumulator of the level.
void CVegetal::AddPlaced(int level, CObject3D *o, bool alongY, const CVector &at, const CVector &n) {
    // Checked before anything is added, so an object goes in whole or not at all.
    if (Vertices + o->nVertices > MaxVertices) {
        Truncated = 1;
        return;
    }
    // M carries orientation and position, N the same orientation about zero, so what N transforms
    // is turned without being moved.
    CMatrix M, N;
    M.Id();
    N.Id();
    const CVector zero = {0, 0, 0};
    if (alongY) {
        M.Orientation_y(at, n);
        N.Orientation_y(zero, n);
    } else {
        M.Orientation_z(at, n);
        N.Orientation_z(zero, n);
    }
    o->Calculate(&M, &N);
    Generators[level]->AddCalc(o);
    Vertices += o->nVertices;
}

void CVegetal::LeafPair(int level, const CVector &at, const CVector &n) {
    // A leaf of no size would only add degenerate faces.
    if (!(Params->LeafSize > 0.0f)) return;
    CObject3D leaf;
    leaf.Plane(Params->LeafSize);
    leaf.ScaleMappingCoordinate(0.1f, 0.1f);
    AddPlaced(level, &leaf, true, at, n);
    AddPlaced(level, &leaf, true, at, -n);
    leaf.Free();
}

// Step 3 and 4 of the three recursions: the children, then the tip.
void CVegetal::Children(int level, const CVector &pos, const CVector &n, float L, int variant) {
    CVegetalParams &p = *Params;
    CRandomManager *r = p.Random;
    const int K = p.Angle;
    const int levels = p.Levels;
    // The loop below includes c, so c + 1 children are tried. BranchFactor 0.5 gives trunc(2.5) =
    // 2, three children, on inner levels and trunc(1.0) = 1, two children, on the last; -1 means
    // none.
    int c = level == levels - 1 ? TruncBounded(p.BranchFactor * 2.0f, -1, VEGETAL_MAX_SEGMENTS)
                                : TruncBounded(p.BranchFactor * 5.0f, -1, VEGETAL_MAX_SEGMENTS);
    const int leafEvery = variant == 1 ? 6 : 4;
    // On the last level without leaves no child grows: the children only
    // draw their four numbers (one plain, three ranged), so the cursor moves
    // by as much at once; a damaged entry may ask for 50,001 of them on
    // every segment.
    const int drawsPerChild = 1 + 3 * CRandomManager::RANGED_STEP;
    if (level == levels - 1 && !(p.LeafSize > 0.0f) && c >= 0) {
        if (Truncated) return;
        // One wrap of the 64-bit sum lands where the single steps would have. Setting c to -1 then
        // skips the loop, while the tip below still takes its draws.
        if (r->Count > 0) r->Cursor = (int)(((long long)r->Cursor + (long long)drawsPerChild * (c + 1)) % r->Count);
        c = -1;
    }
    for (int i = 0; i <= c; i++) {
        if (Truncated) return;
        const float frac = (float)(r->getRand() % 100) * 0.01f;
        // The start lies between StartFraction and the segment's end: StartFraction 0.4 and frac
        // 0.5 put it at (0.5 * 0.4 + 0.5) L = 0.7 L.
        const CVector start = pos + n * (((1.0f - frac) * p.StartFraction + frac) * L);
        const float ax = (float)r->getRand(K), ay = (float)r->getRand(K), az = (float)r->getRand(K);
        const CVector d = Rotated(n, ax, ay, az);
        // On the last level, children whose index is a multiple of leafEvery stay bare: with 4 and
        // c = 5, children 1, 2, 3 and 5 grow. The test follows the draws, so a bare child uses up
        // as many numbers as a grown one.
        const bool child = level < levels - 1 || (level == levels - 1 && i % leafEvery != 0 && p.LeafSize > 0.0f);
        if (!child) continue;
        if (variant == 2) recursMeta(level + 1, start, d, p.LengthFactor * L);
        else if (variant == 1) recurs2(level + 1, start, d, p.LengthFactor * L);
        else recurs(level + 1, start, d, p.LengthFactor * L);
    }
    if (Truncated) return;
    const CVector end = pos + n * L;
    // Drawn on inner levels too, though only the last level uses them; dropping them there would
    // shift every later draw. K / 5 is an integer division: an Angle of 40 gives 8, one of 4 gives
    // 0.
    const float ax = (float)r->getRand(K / 5), ay = (float)r->getRand(K / 5), az = (float)r->getRand(K / 5);
    if (level == levels - 1 && p.LeafSize > 0.0f) {
        const CVector d = Rotated(n, ax, ay, az);
        if (variant == 2) recursMeta(level + 1, end, d, p.LengthFactor * L);
        else if (variant == 1) recurs2(level + 1, end, d, p.LengthFactor * L);
        else recurs(level + 1, end, d, p.LengthFactor * L);
    }
}

// Builds one segment, then lets Children call back with level + 1 until level equals Levels, where
// a leaf pair ends the branch. With Levels 3 and LeafLevel 2, levels 0 and 1 are cylinders, level
// 2 is three leaf pairs and level 3 a single pair.
void CVegetal::recurs(int level, CVector pos, CVector dir, float L) {
    if (!Grow(level)) return;
    CVegetalParams &p = *Params;
    // r2 equals the r of the next level, since a child's length is LengthFactor * L: L = 10,
    // RadiusFactor 0.1 and LengthFactor 0.7 give r = 1 and r2 = 0.7, which is also the child's 0.1
    // * 7.
    const float r = p.RadiusFactor * L, r2 = p.LengthFactor * r;
    CVector n = dir;
    n.Normalise();
    const CVector mid = pos + n * (0.5f * L);
    if (level == p.Levels) {
        LeafPair(level, mid, n);
        return;
    }
    if (level < p.LeafLevel) {
        // The side count falls with the level but stays at 3 or more: Sides 12 gives 6 at level 0
        // and 9 / 2 = 4 at level 3. The 64-bit subtraction cannot overflow for an extreme Sides.
        int64_t sides = ((int64_t)p.Sides - level) / 2;
        if (sides < 3) sides = 3;
        // A body of more vertices (at most 4 sides + 6) than the plant has
        // left is not built: the plant stops there, as at its vertex bound,
        // instead of allocating the body first.
        if ((int64_t)Vertices + 4 * sides + 6 > (int64_t)MaxVertices) {
            Truncated = 1;
            return;
        }
        CObject3D body;
        if (level == 0) body.CorDeChassevoid(L, r2, 2.0f * r, (int)sides);
        else body.Cylindre3void(L, r2, r, (int)sides);
        AddPlaced(level, &body, false, mid, n);
        body.Free();
    } else {
        LeafPair(level, mid, n);
        // Cycling the components gives further directions of the same length; n = (0, -1, 0)
        // yields (-1, 0, 0) and (0, 0, -1).
        LeafPair(level, mid, MakeVector(n.y, n.z, n.x));
        LeafPair(level, mid, MakeVector(n.z, n.x, n.y));
    }
    Children(level, pos, n, L, 0);
}

void CVegetal::recurs2(int level, CVector pos, CVector dir, float L) {
    if (!Grow(level)) return;
    CVegetalParams &p = *Params;
    const float r = p.RadiusFactor * L, r2 = p.LengthFactor * r;
    CVector n = dir;
    n.Normalise();
    const CVector mid = pos + n * (0.5f * L);
    if (level == p.Levels) {
        LeafPair(level, mid, n);
        return;
    }
    // The level just before the leaves gets no geometry of its own here, yet its segment is
    // counted and Children still hangs leaves along it.
    if (level != p.Levels - 1) {
        if (level < p.LeafLevel) {
            CObject3D body;
            if (level == 0) body.CorDeChassevoid(L, r2, 2.4f * r, 3);
            else body.Cylindre3void(L, r2, r, 3);
            AddPlaced(level, &body, false, mid, n);
            body.Free();
        } else {
            LeafPair(level, mid, n);
            LeafPair(level, mid, MakeVector(n.y, n.z, n.x));
            LeafPair(level, mid, MakeVector(n.z, n.x, n.y));
        }
    }
    Children(level, pos, n, L, 1);
}

// The charges of one segment's body; every draw it takes is undone by the
// caller.
void CVegetal::MetaBody(int level, const CVector &pos, const CVector &n, float L) {
    CVegetalParams &p = *Params;
    CRandomManager *rnd = p.Random;
    CMetaballs &B = *Body;
    const float r = p.RadiusFactor * L, r2 = p.LengthFactor * r;
    const int S = 2 * p.Levels + 1;
    // E scatters the strands, most at the trunk, and is at least 1 because recursMeta returns
    // earlier at level == Levels. Levels 3 gives S = 7 strands, with E = 3 at level 0 and 1 at
    // level 2.
    const float E = (float)(p.Levels - level);
    const float o = level == 0 ? 0.5f : 0.7f, s = level == 0 ? 0.35f : 0.5f;
    const int k = p.Angle / 5;
    auto full = [&B]() { return B.NbTubes >= METABALLS_MAX_CHARGES; };

    if (level > 0 && p.Twist > 0.0f) {
        // Twist sets both the number of pieces per strand and their thinness: 0.25 gives T = 3.5,
        // so 4 steps, and o2 = 0.7 / 1.225 = 0.57. The last piece ends at t1 = 4 / 3.5, a little
        // past the axis.
        const float T = 10.0f * p.Twist + 1.0f;
        const float o2 = o / (3.5f * p.Twist + 0.35f);
        const CVector axis = n * (1.5f * L);
        CVector an = axis;
        an.Normalise();
        CVector across;
        across.Base(an, 0);
        const int steps = TruncBounded(std::ceil(T), 0, 4 * METABALLS_MAX_CHARGES);
        for (int q = 0; q < steps && !full(); q++) {
            const float t0 = (float)q / T, t1 = (float)(q + 1) / T;
            for (int strand = 0; strand < S && !full(); strand++) {
                const CVector X = UnitDraw(rnd, k), Y = UnitDraw(rnd, k);
                // The sine makes the strands leave the axis and return to it at t = 1; the bow
                // widens with the level, from 7 r at level 1 to 9 r at level 2.
                const float bow = 2.0f * r * ((float)level + 2.5f);
                const CVector a = pos + axis * t0 + across * (std::sin((float)M_PI * t0) * bow) + X * (o2 * r * E * s);
                const CVector b =
                    pos + axis * t1 + across * (std::sin((float)M_PI * t1) * bow) + Y * (o2 * 0.35f * r2 * E);
                B.AddMetaballTube(a, b, 0.13f * r * o2, 0.13f * r2 * o2);
            }
        }
        return;
    }
    if (level == 0) {
        // Balls thicken the trunk at heights from 0.2 L upwards. The loop makes at least one and
        // stops early if a ball is not accepted; LengthFactor 0.5 and S = 7 give 0.5 * 14 + 2 = 9
        // balls.
        int made = 0;
        do {
            const CVector d = UnitDraw(rnd, k);
            float f = (float)(RawDraw(rnd) % 100) * 0.01f;
            if (f < 0.2f) f = 0.2f;
            if (f > 1.0f) f = 1.0f;
            f *= L;
            if (!B.AddMetaball(pos + d * (1.5f * r) + n * f, 0.6f * o * r)) break;
            made++;
        } while ((float)made < p.LengthFactor * 2.0f * (float)S + 2.0f);
        if (p.Levels > 0) {
            for (int t = 0; t < 4 * p.Levels && !full(); t++) {
                const int v = RawDraw(rnd);
                // The draw picks one of the ten angles, in degrees: v = 37 gives 17, then index 7,
                // so 329.
                const float a = (float)RootAngles[(v % 20) % 10] * (float)(M_PI / 180.0);
                const float m = (float)(RawDraw(rnd) % 200 + 20);
                const CVector u = MakeVector(std::cos(a), 0.02f * r2 * m, std::sin(a));
                // Up is -y, so a root starts 2 r2 above the plant's origin and runs outwards and
                // down, u.y being positive for m above zero.
                const CVector A = pos + MakeVector(0, -2.0f * r2, 0);
                B.AddMetaballTube(A, A + u * (12.0f * o * r2), 1.56f * o * r2, 1.04f * o * r2);
            }
        }
    }
    for (int strand = 0; strand < S && !full(); strand++) {
        const CVector X = UnitDraw(rnd, k), Y = UnitDraw(rnd, k);
        const CVector a = pos + X * (r * o * E * s);
        // Above the trunk the strands overrun their segment by half its length, so they overlap
        // what grows from its end.
        const CVector b = pos + Y * (0.35f * o * r2 * E) + n * (level == 0 ? L : 1.5f * L);
        if (level == 0) B.AddMetaballTube(a, b, 0.416f * o * r, 0.13f * o * r2);
        else B.AddMetaballTube(a, b, 0.13f * o * r, 0.13f * o * r2);
    }
}

void CVegetal::recursMeta(int level, CVector pos, CVector dir, float L) {
    if (!Grow(level)) return;
    CVegetalParams &p = *Params;
    CVector n = dir;
    n.Normalise();
    const CVector mid = pos + n * (0.5f * L);
    if (level == p.Levels) {
        LeafPair(level, mid, n);
        return;
    }
    if (level < p.LeafLevel) {
        // The number of draws in MetaBody depends on the charges made. Putting the cursor back
        // lets Children continue from the same place as in recurs, so the skeleton does not depend
        // on the body.
        const int cursor = p.Random->Cursor;
        MetaBody(level, pos, n, L);
        p.Random->Cursor = cursor;
    } else {
        LeafPair(level, mid, n);
        LeafPair(level, mid, MakeVector(n.y, n.z, n.x));
        LeafPair(level, mid, MakeVector(n.z, n.x, n.y));
    }
    Children(level, pos, n, L, 2);
}

// Seeds the generator, grows the skeleton into one accumulator per level, then turns these into
// meshes, weights, buffers and bounds. A refused run skips the growth but still passes through the
// effects and the cleanup. The generator and the level limit are written back into the caller's
// params.
void CVegetal::gen(CVegetalParams *params, float size, int seed, int variant) {
    Params = params;
    TotalFaces = TotalVertices = 0;
    Truncated = Refused = 0;
    Segments = Vertices = 0;
    if (!params) {
        Refused = 1;
        return;
    }
    if (!params->Random) params->Random = &hazard;
    CRandomManager *rnd = params->Random;
    rnd->init(seed);
    if (!ParamsFinite(*params) || !std::isfinite(size)) Refused = 1;
    if (params->Levels > VEGETAL_MAX_LEVELS) {
        params->Levels = VEGETAL_MAX_LEVELS;
        Truncated = 1;
    }
    // Earlier mesh pointers are overwritten here, not deleted.
    for (CObject3D *&m : Meshes) m = nullptr;
    for (CGenerator *&g : Generators) g = new CGenerator();

    const CVector origin = {0, 0, 0};
    // The plant grows towards -y; the tiny x keeps the direction just off the axis.
    CVector root = MakeVector(SMALLF, -1.0f, 0.0f);
    root.Normalise();
    if (!Refused && params->Levels >= 0) {
        if (!UseMetaballs) {
            if (variant == 1) recurs2(0, origin, root, size);
            else recurs(0, origin, root, size);
        } else {
            Body = new CMetaballs;
            Body->Buffered = Body->EnvMap = Body->Recentre = 0;
            // The body is sampled on the processors the loader may use.
            Body->Workers = LOADTEXTURE_WorkerCount();
            recursMeta(0, origin, root, size);
            Body->SetEquipotentielle(3.8f, 0.0001f);
            // With metaballs, variant selects only this step; the recursion is the same for all
            // variants.
            Body->Step = variant == 0 ? 0.23f : 0.45f;
            Body->Calculate();
            if (Body->Dropped || Body->Failure) Truncated = 1;
            CObject3D &res = Body->Object;
            if (res.nFaces > 0) {
                // Keeps each face with at least one vertex above the ground (negative y): heights
                // 0.5, 0.2 and -3 pass, while a face wholly below is dropped.
                for (int f = 0; f < res.nFaces; f++) {
                    const CFace &face = res.Faces[f];
                    const bool above = res.Vertices[face.i0].Stok.y < -SMALLF2 ||
                                       res.Vertices[face.i1].Stok.y < -SMALLF2 ||
                                       res.Vertices[face.i2].Stok.y < -SMALLF2;
                    res.Faces[f].Tag = above ? 1 : 0;
                }
                Meshes[0] = res.DuplicateSelected2(1);
            }
            Body->Free();
        }
    }

    CreateVegetalEffects(Api);

    const int top = Refused ? -1 : TopLevel();
    for (int j = 0; j <= top; j++) {
        // Meshes[0] may already hold the metaball body of all the levels; the accumulator is used
        // where no mesh was set.
        if (!Meshes[j]) Meshes[j] = Generators[j]->pResObjet();
        CObject3D *m = Meshes[j];
        for (int i = 0; i < m->nVertices; i++) m->Vertices[i].Diffuse.Init(1, 1, 1, 1);
        TotalVertices += m->nVertices;
        TotalFaces += m->nFaces;
    }
    if (top >= 0) {
        if (Mode == 1) {
            // The range spans all levels, so the height weights run on from one mesh to the next.
            // As up is -y, g goes from 0 at the highest vertex to 1 at the lowest.
            float ymin = 1e30f, ymax = -1e30f;
            for (int j = 0; j <= top; j++)
                for (int i = 0; i < Meshes[j]->nVertices; i++) {
                    const float y = Meshes[j]->Vertices[i].Stok.y;
                    if (y < ymin) ymin = y;
                    if (y > ymax) ymax = y;
                }
            const float range = ymax - ymin;
            for (int j = 0; j <= top; j++)
                for (int i = 0; i < Meshes[j]->nVertices; i++) {
                    CVertex &v = Meshes[j]->Vertices[i];
                    float g = range > 0.0f ? (v.Stok.y - ymin) / range : 1.0f;
                    // Keeps the logarithm below away from zero.
                    if (!(g >= SMALLF)) g = SMALLF;
                    if (g > 1.0f - SMALLF) g = 1.0f - SMALLF;
                    // Roughly 1.5 times the cube root, less 0.5: g = 0.125 becomes about 0.25.
                    // Below about 1/27 the result is negative, hence the second clamp.
                    g = 1.5f * std::exp(0.333f * std::log(g)) - 0.5f;
                    if (g < SMALLF) g = SMALLF;
                    if (g > 1.0f - SMALLF) g = 1.0f - SMALLF;
                    v.Weights[0] = g;
                    v.Weights[1] = 1.0f - g;
                    v.Weights[2] = v.Weights[3] = 0.0f;
                }
        }
        for (int j = 0; j <= top; j++) {
            if (Meshes[j]->nFaces <= 0) continue;
            CVertexBuffer *vb = new CVertexBuffer;
            vb->SetAPI(Api);
            // The weights must be filled by now: the format for Mode 1 is the one that goes with
            // them. A level without faces gets no buffer.
            vb->CreateFrom2(Meshes[j], Mode == 1 ? 32909 : 141);
            Buffers[j] = vb;
        }
    }
    // Reached on refused runs too, since the accumulators are created before the refusal is
    // tested.
    for (CGenerator *&g : Generators) {
        delete g;
        g = nullptr;
    }
    delete Body;
    Body = nullptr;

    if (top < 0) return;
    // Inverted boxes, so that the first vertex sets both corners. The leaf box covers the top
    // level alone.
    PlantMin.Init(10000, 10000, 10000);
    PlantMax.Init(-10000, -10000, -10000);
    LeafMin.Init(10000, 10000, 10000);
    LeafMax.Init(-10000, -10000, -10000);
    auto widen = [](CObject3D *m, CVector &mn, CVector &mx) { WidenToVertices(m, false, mn, mx); };
    for (int j = 0; j <= top; j++) widen(Meshes[j], PlantMin, PlantMax);
    widen(Meshes[top], LeafMin, LeafMax);
}
