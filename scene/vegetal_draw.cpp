// Plant drawing with the shared effects, sharing of equal plants, and the
// release of their meshes and buffers.
#include "scene/vegetal.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

// Draws a plant level by level and decides which of several equal plants releases the geometry.
// The Shared flag carries that ownership: clone copies the pointers and sets it, handOver swaps it
// between two plants, and clean and freeUnusefullStuffs delete only where it is 0. An owner that
// goes away before its clone therefore has to call handOver first. FreeVegetal ends a plant's life
// through clean, then drops the parameter record if the plant owns it.
void CVegetal::setTex(int t0, int t1, int t2, int t3, int t4) {
    Textures[0] = t0, Textures[1] = t1, Textures[2] = t2, Textures[3] = t3, Textures[4] = t4;
}

void CVegetal::setBump(int b0, int b1, int b2, int b3, int b4) {
    Bumps[0] = b0, Bumps[1] = b1, Bumps[2] = b2, Bumps[3] = b3, Bumps[4] = b4;
}

void CVegetal::setDistort(float ax, float ay, float az) {
    Distort[0] = ax, Distort[1] = ay, Distort[2] = az;
}

void CVegetal::draw(CVector camera, CVector light) {
    draw(camera, light, MakeVector(0.2f, 0.2f, 0.2f), MakeVector(1, 1, 1));
}

void CVegetal::draw(CVector camera, CVector light, CVector ambient, CVector colour) {
    C3DAPIBASE *api = Api ? Api : &Render;
    CreateVegetalEffects(api);
    const bool blend = Mode == 1;
    CVertexBuffer *trunk = blend ? _gen_vegetal_effect_tronc_blend : _gen_vegetal_effect_tronc;
    CVertexBuffer *leaves = blend ? _gen_vegetal_effect_feuilles_blend : _gen_vegetal_effect_feuilles;
    CMatrix D;
    if (blend) {
        D.Id();
        // The distortion turns the plant about its own origin first, and the world and reflection
        // matrices follow, so DISTORT takes a vertex from plant space directly.
        D.RotationDegre(Distort[0], Distort[1], Distort[2]);
        D = D * api->worldMatrix;
        D = D * api->reflectionMatrix;
    }
    api->SetParams(RS_BLEND, BLEND_OFF);
    const int top = TopLevel();
    const CVector towardLight = -light;
    // Without parameters top is -1, and with LeavesOnly the loop would start there; the k >= 0
    // test keeps it from indexing Buffers[-1].
    for (int k = LeavesOnly ? top : 0; k <= top && k >= 0; k++) {
        if (!Buffers[k]) continue;
        // A level counts as leaves when its texture number equals the top level's, so a branch
        // level that shares the leaf texture is alpha-tested too.
        CVertexBuffer *e = Textures[k] == Textures[top] ? leaves : trunk;
        if (!e) continue;
        e->setTexture("Tex", Textures[k]);
        e->setVector("Camera", camera);
        e->setVector("Light", towardLight);
        e->setVector("Color", colour);
        e->setVector("Ambient", ambient);
        e->setMatrixViewProj("VIEWPROJ");
        e->setMatrixWorld("WORLD");
        if (blend) e->setMatrix("DISTORT", D);
        api->SetEffect(e);
        api->SetVertexBuffer(Buffers[k]);
        api->DrawVertexBuffer();
        api->SetEffect(nullptr);
    }
    // The leaf effects switch the alpha test on in their render states, so it is switched off for
    // whatever is drawn next.
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
}

bool CVegetal::isClone(CVegetalParams *a, float sizeA, CVegetalParams *b, float sizeB) {
    if (!a || !b) return false;
    // Floats are compared exactly. Random, Twist and Extra take no part.
    return a->Levels == b->Levels && a->Angle == b->Angle && a->Param1 == b->Param1 &&
           a->BranchFactor == b->BranchFactor && a->Sides == b->Sides && a->StartFraction == b->StartFraction &&
           a->LengthFactor == b->LengthFactor && a->LeafSize == b->LeafSize && sizeA == sizeB &&
           a->RadiusFactor == b->RadiusFactor && a->LeafLevel == b->LeafLevel;
}

void CVegetal::handOver(CVegetal *clone) {
    if (Shared || !clone->Shared) return;
    Shared = 1;
    clone->Shared = 0;
}

// The pointers are overwritten without a release, so this plant must hold no geometry of its own
// when it is called.
void CVegetal::clone(CVegetalParams *params, CVegetal *other) {
    Params = params;
    Shared = 1;
    for (int i = 0; i < VEGETAL_LEVELS; i++) {
        Meshes[i] = other->Meshes[i];
        Buffers[i] = other->Buffers[i];
        Textures[i] = other->Textures[i];
        Bumps[i] = other->Bumps[i];
    }
    LeafMin = other->LeafMin, LeafMax = other->LeafMax;
    PlantMin = other->PlantMin, PlantMax = other->PlantMax;
}

void CVegetal::clean() {
    for (int i = 0; i < VEGETAL_LEVELS; i++) {
        if (!Shared) {
            FreeVB(Buffers[i]);
            if (Meshes[i]) {
                Meshes[i]->Free();
                delete Meshes[i];
            }
        }
        Buffers[i] = nullptr;
        Meshes[i] = nullptr;
    }
    Shared = 0;
}

// Drops the CPU meshes but keeps the buffers, so draw still works. PrecalcShadowMapVegetal reads
// these meshes, so shadow maps have to be built before this runs.
void CVegetal::freeUnusefullStuffs() {
    const int top = TopLevel();
    for (int i = 0; i <= top; i++) {
        if (!Shared && Meshes[i]) {
            Meshes[i]->Free();
            delete Meshes[i];
        }
        Meshes[i] = nullptr;
    }
    if (AuxMesh) {
        AuxMesh->Free();
        delete AuxMesh;
        AuxMesh = nullptr;
    }
}

void FreeVegetal(CVegetal *plant) {
    if (!plant) return;
    plant->clean();
    if (plant->OwnsParams) delete plant->Params;
    plant->Params = nullptr;
    if (plant->AuxMesh) {
        plant->AuxMesh->Free();
        delete plant->AuxMesh;
        plant->AuxMesh = nullptr;
    }
    delete plant;
}

int CVegetal::TopLevel() const {
    if (!Params || Params->Levels < 0) return -1;
    return Params->Levels > VEGETAL_MAX_LEVELS ? VEGETAL_MAX_LEVELS : Params->Levels;
}
