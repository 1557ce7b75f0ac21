#include "app/demo_showcase_life.h"

#include "app/demo_scene_parts.h"
#include "app/demo_scenes.h"

#include "mesh/object3d.h"
#include "procedural/plant_entry.h"
#include "scene/scene_blocks.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int LIFE_TEXTURE_SIZE = 128;
// Texture slots of the living things: the figures' clothes, bark, leaves.
const int LIFE_CLOTH = 7, LIFE_BARK = 8, LIFE_LEAVES = 9;
// The default biped stands 34 units tall (head joint at -4, feet at 30,
// +y down the body); the figures are 0.06 of that, about 2 units, their
// feet 1.8 below their origin.
const float LIFE_FIGURE_SCALE = 0.06f;

// A small integer hash of a texel and a seed, 0 to 255.
int LifeNoise(int x, int y, int seed) {
    unsigned h = (unsigned)x * 73856093u ^ (unsigned)y * 19349663u ^ (unsigned)seed * 83492791u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (int)((h ^ (h >> 16)) & 255);
}

// Pixels from a colour function of the texel.
template <class Colour>
std::vector<unsigned char> LifePixels(int size, Colour colour) {
    std::vector<unsigned char> px((size_t)size * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            unsigned char *p = &px[((size_t)y * size + x) * 4];
            colour(x, y, p);
            p[3] = 255;
        }
    return px;
}

// The figures' clothes: cream with broad red stripes and a dark seam.
void LifeClothTexel(int x, int, unsigned char *p) {
    const int band = x % 32;
    const int grain = (x * 7) % 5 * 3;
    if (band < 2) p[0] = 90, p[1] = 40, p[2] = 35;
    else if (band < 12) p[0] = (unsigned char)(230 + grain), p[1] = 70, p[2] = 50;
    else p[0] = (unsigned char)(250 - grain), p[1] = 240, p[2] = 215;
}

// Bark: dark brown vertical fibres.
void LifeBarkTexel(int x, int y, unsigned char *p) {
    const int fibre = LifeNoise(x, y / 16, 1) / 6 + LifeNoise(x / 3, y / 8, 2) / 8;
    p[0] = (unsigned char)(70 + fibre);
    p[1] = (unsigned char)(45 + fibre / 2);
    p[2] = (unsigned char)(25 + fibre / 4);
}

// Leaves: mottled greens in blotches of eight texels.
void LifeLeafTexel(int x, int y, unsigned char *p) {
    const int blotch = LifeNoise(x / 8, y / 8, 3), fine = LifeNoise(x, y, 4) / 5;
    p[0] = (unsigned char)(30 + blotch / 6 + fine / 2);
    p[1] = (unsigned char)(110 + blotch / 3 + fine);
    p[2] = (unsigned char)(25 + fine / 2);
}

// One part of a figure, bound to bone `bone`: of kind LIFE_LIMB a box from
// joint a to joint b of the biped (in the skeleton's units), w wide and d
// deep; of kind LIFE_BLOCK a cube of side 2 w, and of kind LIFE_BALL a ball
// of radius w, round joint a moved by (0, d, 0).
enum LifeShape { LIFE_LIMB, LIFE_BLOCK, LIFE_BALL };
struct LifePart {
    int a, b, bone;
    float w, d;
    LifeShape shape;
};

// Torso, shoulders, arms, hips, legs, hands, feet and head. Each part hangs
// on the bone whose joint it turns about: a limb between joints k and k + 1
// follows bone k, a hand or foot the bone at its end.
const LifePart kLifeParts[] = {
    {1, 8, 0, 6.0f, 3.2f, LIFE_LIMB},                                       // torso
    {1, 2, 1, 2.0f, 2.0f, LIFE_LIMB},    {1, 5, 1, 2.0f, 2.0f, LIFE_LIMB},    // shoulders
    {2, 3, 2, 1.7f, 1.7f, LIFE_LIMB},    {3, 4, 3, 1.5f, 1.5f, LIFE_LIMB},    // one arm
    {5, 6, 5, 1.7f, 1.7f, LIFE_LIMB},    {6, 7, 6, 1.5f, 1.5f, LIFE_LIMB},    // the other
    {8, 9, 8, 2.4f, 2.6f, LIFE_LIMB},    {8, 12, 8, 2.4f, 2.6f, LIFE_LIMB},   // hips
    {9, 10, 9, 2.2f, 2.2f, LIFE_LIMB},   {10, 11, 10, 1.9f, 1.9f, LIFE_LIMB}, // one leg
    {12, 13, 12, 2.2f, 2.2f, LIFE_LIMB}, {13, 14, 13, 1.9f, 1.9f, LIFE_LIMB}, // the other
    {4, 4, 4, 1.0f, 0.6f, LIFE_BLOCK},   {7, 7, 7, 1.0f, 0.6f, LIFE_BLOCK},   // hands
    {11, 11, 11, 1.2f, 0.0f, LIFE_BLOCK}, {14, 14, 14, 1.2f, 0.0f, LIFE_BLOCK}, // feet
    {1, 15, 1, 1.2f, 1.2f, LIFE_LIMB},   {15, 15, 15, 2.6f, -2.2f, LIFE_BALL}, // neck, head
};

CVector LifeUnit(const CVector &v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 0.0f ? v * (1.0f / n) : MakeVector(0, 1, 0);
}

// The figure's mesh on the biped's joints: one object of every part, each
// vertex bound with full weight to its part's bone.
void LifeFigureMesh(CObject3D *o, const CTree &tree) {
    std::vector<CObject3D> parts(sizeof kLifeParts / sizeof kLifeParts[0]);
    int nv = 0, nf = 0;
    auto pivot = [&](int id) {
        CNode *n = nullptr;
        const_cast<CTree &>(tree).GetNodeById(tree.Root, &n, id);
        return n ? n->Pivot : MakeVector(0, 0, 0);
    };
    for (size_t i = 0; i < parts.size(); i++) {
        const LifePart &p = kLifeParts[i];
        CObject3D &m = parts[i];
        const CVector A = pivot(p.a), B = pivot(p.b);
        if (p.shape != LIFE_LIMB) {
            const float r = p.w * LIFE_FIGURE_SCALE;
            if (p.shape == LIFE_BALL) m.Sphere(r, 8);
            else m.Cube2(2 * r, 2 * r, 2 * r);
            const CVector c = A + MakeVector(0, p.d * LIFE_FIGURE_SCALE, 0);
            for (int v = 0; v < m.nVertices; v++) m.Vertices[v].Stok = m.Vertices[v].Stok + c;
        } else {
            // A box along y, turned so that y runs from A to B (a right-handed
            // frame keeps the faces turned out).
            const CVector d = B - A;
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            m.Cube2(p.w * LIFE_FIGURE_SCALE, len + p.w * 0.5f * LIFE_FIGURE_SCALE, p.d * LIFE_FIGURE_SCALE);
            const CVector y = LifeUnit(d);
            CVector x, z;
            if (std::fabs(y.z) < 0.9f) {
                x = LifeUnit(CrossProduct(y, MakeVector(0, 0, 1)));
                z = CrossProduct(x, y);
            } else {
                z = LifeUnit(CrossProduct(MakeVector(1, 0, 0), y));
                x = CrossProduct(y, z);
            }
            const CVector mid = (A + B) * 0.5f;
            for (int v = 0; v < m.nVertices; v++) {
                const CVector s = m.Vertices[v].Stok;
                m.Vertices[v].Stok = mid + x * s.x + y * s.y + z * s.z;
            }
        }
        nv += m.nVertices;
        nf += m.nFaces;
    }
    o->Init(nv, nf);
    int v0 = 0, f0 = 0;
    for (size_t i = 0; i < parts.size(); i++) {
        CObject3D &m = parts[i];
        for (int v = 0; v < m.nVertices; v++) {
            CVertex &t = o->Vertices[v0 + v];
            t = m.Vertices[v];
            t.Weights[0] = 1.0f;
            t.Weights[1] = t.Weights[2] = t.Weights[3] = 0.0f;
            t.Bones[0] = (uint8_t)kLifeParts[i].bone;
            t.Bones[1] = t.Bones[2] = t.Bones[3] = 0;
        }
        for (int f = 0; f < m.nFaces; f++) {
            CFace &t = o->Faces[f0 + f];
            t = m.Faces[f];
            t.i0 += v0, t.i1 += v0, t.i2 += v0;
        }
        v0 += m.nVertices;
        f0 += m.nFaces;
        m.Free();
    }
    o->SetFaces();
}

// The biped at the figures' size, its palette at rest.
CTree *LifeSkeleton() {
    CTree *t = new CTree;
    t->Biped();
    t->Scale(LIFE_FIGURE_SCALE, LIFE_FIGURE_SCALE, LIFE_FIGURE_SCALE);
    t->Active = 1;
    t->MatrixPalette();
    return t;
}

CNode *LifeBone(CTree *t, int id) {
    CNode *n = nullptr;
    t->GetNodeById(t->Root, &n, id);
    return n;
}

// The four keys of a walking step, about the x axis: key 0 one leg
// forward and the other back with the opposite arm forward, key 1 the legs
// passing with the back knee bent, keys 2 and 3 the same on the other side;
// the body dips a little at the wide stance.
void LifeWalkKeys(CTree *t) {
    struct Pose {
        float hipL, kneeL, hipR, kneeR, armL, armR, dip;
    };
    const Pose poses[4] = {
        {28, 4, -22, 30, -24, 20, 0.5f},
        {2, 0, 8, 45, -4, 4, -0.3f},
        {-22, 30, 28, 4, 20, -24, 0.5f},
        {8, 45, 2, 0, 4, -4, -0.3f},
    };
    for (int k = 0; k < 4; k++) {
        const Pose &p = poses[k];
        const struct {
            int bone;
            float angle;
        } turns[] = {{9, p.hipL}, {10, -p.kneeL}, {12, p.hipR}, {13, -p.kneeR}, {2, p.armR}, {5, p.armL},
                     {3, -12}, {6, -12}};
        for (const auto &r : turns)
            if (CNode *b = LifeBone(t, r.bone)) b->AnglesKeys[k].Init(r.angle, 0, r.bone == 2 ? -35.0f : r.bone == 5 ? 35.0f : 0.0f);
        if (CNode *root = LifeBone(t, 0)) root->TranslationKeys[k].Init(0, p.dip * LIFE_FIGURE_SCALE, 0);
    }
}

// A skinned figure at (x, y, z): its mesh, skeleton, clothes and weights.
bool LifeFigure(WOX *w, const char *name, float x, float y, float z, bool walker) {
    if (w->nbObjects >= WOX_MAX_OBJECTS) return false;
    const int n = w->nbObjects;
    CTree *tree = LifeSkeleton();
    if (walker) LifeWalkKeys(tree);
    CObject3D *o = new CObject3D;
    LifeFigureMesh(o, *tree);
    snprintf(o->Name, sizeof(o->Name), "%s", name);
    o->Coo.Init(x, y, z);
    o->Rot.Init(0, 0, 0);
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = o->Faces[f].nT2 = (int16_t)LIFE_CLOTH;
    o->SkinTexture = LIFE_CLOTH;
    o->CalculateNormals(-1);
    o->Skeleton = tree;
    w->objects[n] = o;
    w->skeletons[n] = tree;
    w->nbObjects = n + 1;
    return true;
}

}  // namespace

bool DemoPlant(WOX *w, int levels, float branch, float leaf, float size, int angle, float x, float y, float z,
               int bark, int leaves) {
    if (w->nVegetals >= WOX_MAX_OBJECTS) return false;
    CPlantEntry e;
    e.Params.Levels = levels;
    e.Params.Param1 = 1.0f;
    e.Params.LengthFactor = 0.62f;
    e.Params.RadiusFactor = 0.045f;
    e.Params.BranchFactor = branch;
    e.Params.LeafSize = leaf;
    e.Params.StartFraction = 0.3f;
    e.Params.LeafLevel = levels;
    e.RawSides = 7.0f;
    e.RawAngle = (float)angle;
    e.Size = size;
    for (int k = 0; k < 5; k++) e.Textures[k] = k < levels ? bark : leaves;
    VegetalRecord *rec = (VegetalRecord *)calloc(1, sizeof(VegetalRecord));
    if (!rec) return false;
    PlantRecordFromEntry(e, rec->words);
    rec->position[0] = x, rec->position[1] = y, rec->position[2] = z;
    rec->leavesOnly = 0;
    const int i = w->nVegetals;
    w->VegetalRecords[i] = rec;
    w->Vegetals[i][0] = w->Vegetals[i][1] = nullptr;
    w->nVegetals = i + 1;
    return true;
}

bool BuildDemoLife(WOX *w) {
    const int S = LIFE_TEXTURE_SIZE;
    if (!DemoTexture(w, LIFE_CLOTH, LifePixels(S, LifeClothTexel).data(), S)) return false;
    if (!DemoTexture(w, LIFE_BARK, LifePixels(S, LifeBarkTexel).data(), S)) return false;
    if (!DemoTexture(w, LIFE_LEAVES, LifePixels(S, LifeLeafTexel).data(), S)) return false;
    // The walker starts on its path round the pillar (the script moves it);
    // the doll stands above the step and falls onto it when the script
    // makes it a ragdoll.
    if (!LifeFigure(w, "LIFE_WALKER", 2.2f, -1.8f, 0.0f, true)) return false;
    if (!LifeFigure(w, "LIFE_DOLL", -4.0f, -3.2f, 3.4f, false)) return false;
    // A tree in the far corner and a bush by the crate.
    if (!DemoPlant(w, 3, 0.8f, 0.3f, 2.6f, 38, 5.4f, 0.0f, 5.2f, LIFE_BARK, LIFE_LEAVES)) return false;
    if (!DemoPlant(w, 2, 1.0f, 0.3f, 1.1f, 50, 5.2f, 0.0f, -5.6f, LIFE_BARK, LIFE_LEAVES)) return false;
    return true;
}

// The living things' script. LIFE_OPEN finds the figures by name, makes the
// doll a ragdoll of the physics world OPEN built (when the built-in makes
// none, the doll just stands), hides its bodies
// (the skinned mesh follows them), makes the 3D text, an added object that
// LIFE_LOOP turns above the pillar, and sets LIFE_DRAW to run after the
// scene's draw. LIFE_LOOP walks the walker round the pillar, blending its
// step keys; lets the ragdoll fall for 150 frames and then holds its bodies
// still (jointed, they never come to rest by themselves), until it is
// shaken up every 600 frames; and moves the four charges of the metaball
// blob, whose surface it builds again. LIFE_DRAW draws that surface.
// LIFE_CLOSE takes the ragdoll away again, so that the OPEN of a restart
// (Tab) makes a fresh one from the doll's skeleton; the text, once made,
// stays for every later OPEN.
const char *DemoLifeScript() {
    return "int lifeWalker;\n"
           "int lifeDoll;\n"
           "int lifeRagdoll;\n"
           "int lifeText;\n"
           "int lifeMade;\n"
           "int lifeFirstBody;\n"
           "int lifeBodies;\n"
           "int lifeFrame;\n"
           "float lifeStep;\n"
           "float lifePath;\n"
           "vector lifeV;\n"
           "void LIFE_OPEN()\n"
           "{\n"
           "  int n;\n"
           "  lifeFrame = 0;\n"
           "  lifeStep = 0.0;\n"
           "  lifePath = 0.0;\n"
           "  lifeWalker = getWOByName($LIFE_WALKER$);\n"
           "  lifeDoll = getWOByName($LIFE_DOLL$);\n"
           "  lifeRagdoll = -1;\n"
           "  n = numberDeformable();\n"
           "  if (lifeDoll >= 0) setWOtoDeformable(0, lifeDoll);\n"
           "  if (numberDeformable() > n) lifeRagdoll = n;\n"
           "  if (lifeRagdoll >= 0)\n"
           "  {\n"
           "    setDrawBonesDeformable(lifeRagdoll, 0);\n"
           "    lifeFirstBody = getAddedDeformable(lifeRagdoll);\n"
           "    lifeBodies = getNbAddedDeformable(lifeRagdoll);\n"
           "    setDeformableForce(lifeRagdoll, 0.0, 0.0, 0.0);\n"
           "  }\n"
           "  if (lifeMade == 0)\n"
           "  {\n"
           "    setFont3DText($DejaVuSans-Bold.ttf$);\n"
           "    lifeText = gen3DTextToAdded($ALIVE$, 4, 0, 1, 15, 120, 800, 3, 1.1);\n"
           "    lifeMade = 1;\n"
           "  }\n"
           "  setPostRenderFunction($LIFE_DRAW$);\n"
           "}\n"
           "void LIFE_CLOSE()\n"
           "{\n"
           "  if (lifeRagdoll >= 0)\n"
           "  {\n"
           "    deleteDeformable(lifeRagdoll);\n"
           "    if (lifeText > lifeFirstBody) lifeText = lifeText - lifeBodies;\n"
           "    lifeRagdoll = -1;\n"
           "  }\n"
           "}\n"
           "void LIFE_LOOP()\n"
           "{\n"
           "  int k;\n"
           "  int n;\n"
           "  float f;\n"
           "  lifeFrame = lifeFrame + 1;\n"
           "  if (lifeWalker >= 0)\n"
           "  {\n"
           "    lifePath = lifePath + 0.008;\n"
           "    lifeStep = lifeStep + 0.09;\n"
           "    if (lifeStep >= 4.0) lifeStep = lifeStep - 4.0;\n"
           "    k = lifeStep;\n"
           "    f = lifeStep - k;\n"
           "    setWorldBones(lifeWalker, k, (k + 1) % 4, f);\n"
           "    lifeV.x = 2.2 * cos(lifePath);\n"
           "    lifeV.y = -1.8;\n"
           "    lifeV.z = 2.2 * sin(lifePath);\n"
           "    setWorldVectorXYZ(lifeWalker, lifeV);\n"
           "    lifeV.x = 0.0;\n"
           "    lifeV.y = -57.2958 * lifePath;\n"
           "    lifeV.z = 0.0;\n"
           "    setWorldVectorRXYZ(lifeWalker, lifeV);\n"
           "  }\n"
           "  if (lifeRagdoll >= 0)\n"
           "  {\n"
           "    k = lifeFrame % 600;\n"
           "    if (k == 300) setDeformableForce(lifeRagdoll, 0.0, -14.0, 0.0);\n"
           "    if (k == 302) setDeformableForce(lifeRagdoll, 0.0, 0.0, 0.0);\n"
           "    if ((k > 150 && k < 300) || k > 450)\n"
           "    {\n"
           "      for (n = 0; n < lifeBodies; n++) propStatique(lifeFirstBody + n);\n"
           "    }\n"
           "  }\n"
           "  if (lifeText >= 0)\n"
           "  {\n"
           "    setObjectAddedPosition(lifeText, 0.0, -3.25 - 0.15 * sin(0.05 * lifeFrame), 0.0);\n"
           "    setObjectAddedRotation(lifeText, -90.0, 0.6 * lifeFrame, 0.0);\n"
           "  }\n"
           "  f = 0.04 * lifeFrame;\n"
           "  metaballReset(-3.0, -1.2, -5.0, 3.0);\n"
           "  metaballAdd(-3.0 + 0.5 * cos(f), -1.2 + 0.3 * sin(1.3 * f), -5.0, 0.09);\n"
           "  metaballAdd(-3.0 - 0.5 * cos(f), -1.2 - 0.3 * sin(1.3 * f), -5.0, 0.09);\n"
           "  metaballAdd(-3.0, -1.2 + 0.45 * sin(0.7 * f), -5.0 + 0.5 * cos(0.9 * f), 0.07);\n"
           "  metaballAdd(-3.0, -1.2 - 0.45 * sin(0.7 * f), -5.0 - 0.5 * cos(0.9 * f), 0.07);\n"
           "  metaballCalculate(1.0, 1.6, 0);\n"
           "}\n"
           "void LIFE_DRAW()\n"
           "{\n"
           "  metaballDraw(5);\n"
           "}\n";
}
