// Added-object buffers: the preparation of an added object's mesh (its
// containing world object, smoothing groups, secondary textures), its
// drawing buffer with a copy of a built-in scene effect, its shadow-edge
// buffer for stencil shadow volumes, and the world object containing a point;
// the release of an added object's buffers.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/draw_callbacks.h"
#include "scene/scene_release.h"
#include "scene/wox.h"

#include <cstring>

namespace {

// Positions, normals and texture coordinates in client memory: the buffer
// of a scene without a renderer (built-ins run headless, tools).
const int CLIENT_BUFFER_FLAGS = VB_POSITIONS | VB_TEXCOO0 | VB_NORMALS | VB_TEXCOO_FROM_VERTICES;

// A null vb is skipped, so callers may pass a failed or empty build. With a null effect nothing is
// cloned but the associations are still reset. The reset has to come before the
// setTextureAssociation calls that callers make afterwards.
void Effect(CVertexBuffer *vb, CVertexBuffer *effect) {
    if (!vb) return;
    if (effect) vb->CloneVertexProgram(effect);
    vb->resetAssignation();
}

// The box is laid out as min x, max x, min y, max y, min z, max z. Each side is widened by grow,
// and a point exactly on the widened border counts as outside.
bool Inside(const float *b, const CVector &p, float grow) {
    return p.x > b[0] - grow && p.x < b[1] + grow && p.y > b[2] - grow && p.y < b[3] + grow && p.z > b[4] - grow &&
           p.z < b[5] + grow;
}

float DistanceTo(const CVector &a, const CVector &b) {
    CVector d;
    d.Init(a.x - b.x, a.y - b.y, a.z - b.z);
    return d.Norme();
}

}  // namespace

void WOX::SRCleanWOAdded(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return;
    const CObject3D *o = addedObjects[n];
    // An object with Shared at 0 or above only borrows its buffers, so its slots are forgotten
    // without a release.
    if (o && o->Shared >= 0) {
        AddedEdgeVB[n] = AddedVB[n] = AddedMorphVB[n] = nullptr;
        return;
    }
    // The three slots may alias one buffer. Duplicates are nulled first so that no buffer is
    // released twice.
    if (AddedEdgeVB[n] == AddedVB[n]) AddedEdgeVB[n] = nullptr;
    if (AddedMorphVB[n] == AddedVB[n] || AddedMorphVB[n] == AddedEdgeVB[n]) AddedMorphVB[n] = nullptr;
    FreeBuffer(AddedEdgeVB[n]);
    FreeBuffer(AddedVB[n]);
    FreeBuffer(AddedMorphVB[n]);
}

void WOX::CreateVertexBufferAdded(int index) { CreateVertexBufferAdded(index, 0); }

// Rebuilds everything drawn for slot i: normals, secondary textures, drawing buffer with its
// effect, then the shadow edges. Mode -1 recentres the mesh first, 1 forces secondary texture
// 1023, and 666 adds VB_SKINNING when the mesh has no morph keys.
void WOX::CreateVertexBufferAdded(int i, int mode) {
    if (i < 0 || i >= WOX_MAX_OBJECTS) return;
    CObject3D *A = addedObjects[i];
    if (!A) return;
    A->ContainingWorld = WO_w_added(A->Coo);
    A->Radius = -1.0f;
    A->BufferBuilt = 0;
    if (mode == -1) {
        CMatrix m;
        m.Id();
        m.RotationDegre(A->Rot.x, A->Rot.y, A->Rot.z);
        // The centre is read and rotated before Centered() runs, so that Coo takes up the offset:
        // with no rotation, Coo x 10 and centre x 2 give 12.
        const CVector c = A->Center() * m;
        A->Coo.Init(A->Coo.x + c.x, A->Coo.y + c.y, A->Coo.z + c.z);
        A->Centered();
    }
    // NormalsBySmoothing remembers which kind of normals the mesh holds, so a rebuild recalculates
    // them only when bit 0x10 has changed sides. Tag lends each face's texture number to the
    // smoothing calculation and is zeroed afterwards.
    if (A->Attribut & 0x10) {
        if (!A->NormalsBySmoothing) {
            for (int f = 0; f < A->nFaces; f++) A->Faces[f].Tag = A->Faces[f].nT;
            A->CalculateNormalsSmoothingGroups2();
            for (int f = 0; f < A->nFaces; f++) A->Faces[f].Tag = 0;
            A->NormalsBySmoothing = 1;
        }
    } else if (A->NormalsBySmoothing == 1) {
        A->CalculateNormals(-1);
        A->NormalsBySmoothing = 0;
    }
    for (int f = 0; f < A->nFaces; f++) {
        CFace &F = A->Faces[f];
        // Texture 5 normally gets secondary 229. An environment-mapped object whose Env is not 4
        // keeps the nT2 it already has.
        if (A->Env == 4) F.nT2 = TextureType4Secondary;
        else if (!A->EnvMapping) F.nT2 = (int16_t)(mode == 1 ? 1023 : F.nT + 224);
    }
    // Runs after the secondary textures are chosen, because it overrides both numbers. "TAG" must
    // match the whole name, "NAV" may appear anywhere in it.
    if (strcmp(A->Name, "TAG") == 0 || strstr(A->Name, "NAV"))
        for (int f = 0; f < A->nFaces; f++) A->Faces[f].nT = A->Faces[f].nT2 = 1023;
    for (int f = 0; f < A->nFaces; f++) A->Faces[f].Tag = 0;
    DrawClasses[i] = 0;

    // An added object that stood for another one does not own the buffers
    // it showed: they are forgotten, not released.
    if (A->Shared >= 0 && AddedEdgeVB[i] == (A->Shared < WOX_MAX_OBJECTS ? AddedEdgeVB[A->Shared] : nullptr))
        AddedEdgeVB[i] = nullptr;
    if (A->Shared < 0) FreeBuffer(AddedVB[i]);
    else AddedVB[i] = nullptr;
    // Without a renderer only a client-memory buffer is made, and the function ends before any
    // effect, Containment or edge work.
    if (!API) {
        if (A->nVertices > 0 && A->nFaces > 0) {
            AddedVB[i] = new CVertexBuffer();
            AddedVB[i]->CreateFrom2(A, CLIENT_BUFFER_FLAGS);
        }
        A->Modified = 0;
        return;
    }
    A->Modified = 0;
    const bool morph = A->nKeys > 0;
    if (A->Env == 4) {
        DrawClasses[i] = -1;
        // The morph word is the plain one plus VB_MORPH and VB_MORPH_POSITIONS.
        AddedVB[i] = API && A->nFaces > 0 ? API->CreateMultiGroupFrom(A, morph ? 0x1a8008d : 0xa0008d) : nullptr;
        Effect(AddedVB[i], morph ? EFFECT_SCRIPT_REF_MORPH : EFFECT_SCRIPT_REF);
        if (AddedVB[i]) {
            AddedVB[i]->setTextureAssociation("Tex", 1);
            AddedVB[i]->setTextureAssociation("Phong", 6);
        }
    } else {
        for (int f = 0; f < A->nFaces; f++) A->Faces[f].Tag = A->Faces[f].Tag2 = 0;
        // Morph keys take precedence over mode 666.
        const unsigned word = morph ? 0x1a9008d : (mode == 666 ? 0xa1808d : 0xa1008d);
        AddedVB[i] = API && A->nFaces > 0 ? API->CreateMultiGroupFrom(A, word) : nullptr;
        if (A->EnvMapping) {
            DrawClasses[i] = -1;
            Effect(AddedVB[i], morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC : EFFECT_SCRIPT_BUMP_ENVMAP_BASIC);
            if (AddedVB[i]) {
                AddedVB[i]->setTextureAssociation("Tex", 1);
                AddedVB[i]->setTextureAssociation("Bump", 5);
                AddedVB[i]->setTextureAssociation("Env", 2);
            }
        } else {
            // One face with Ref set is enough to put the whole object in draw class 1.
            for (int f = 0; f < A->nFaces; f++)
                if (A->Faces[f].Ref) {
                    DrawClasses[i] = 1;
                    break;
                }
            Effect(AddedVB[i], EFFECT_SCRIPT_BUMP);
            if (AddedVB[i]) {
                AddedVB[i]->setTextureAssociation("Tex", 1);
                // Env equal to 4 took the earlier branch, so this bit test matters only for other
                // values containing it, such as 6.
                AddedVB[i]->setTextureAssociation("Bump", (A->Env & 4) ? 2 : 5);
            }
        }
    }
    A->Containment = 0.0f;
    if (A->Env == 2 && nbObjects > 0 && A->ContainingWorld >= 0 && A->ContainingWorld < nbObjects &&
        objects[A->ContainingWorld] && objects[A->ContainingWorld]->Env == 0)
        A->Containment = -1.0f;

    // Edge buffers exist only for merged shadows with ShadowsMethod 0. Here and below, EdgeOwner
    // equal to A marks an edge buffer this object built; any other is dropped without release.
    if (TAG_VERTEXBUFFER_SHADOWS_MERGED != 1 || ShadowsMethod != 0) {
        if (A->EdgeOwner == A) FreeBuffer(AddedEdgeVB[i]);
        AddedEdgeVB[i] = nullptr;
        A->EdgeOwner = nullptr;
        return;
    }
    if (A->Shared >= 0 && A->Shared < WOX_MAX_OBJECTS) {
        if (A->EdgeOwner == A) FreeBuffer(AddedEdgeVB[i]);
        A->EdgeOwner = nullptr;
        // The edge buffer is borrowed, and the null EdgeOwner keeps a later rebuild from releasing
        // it.
        AddedEdgeVB[i] = AddedEdgeVB[A->Shared];
        return;
    }
    // Bit 8 of Attribut opts the object out of shadow edges.
    if (A->Attribut & 8) {
        if (A->EdgeOwner == A) FreeBuffer(AddedEdgeVB[i]);
        A->EdgeOwner = nullptr;
        AddedEdgeVB[i] = nullptr;
        return;
    }
    // When the device check fails, the existing edge buffer and its owner stay as they were.
    if (!API || !API->CheckDevice(1)) return;
    if (A->EdgeOwner == A) FreeBuffer(AddedEdgeVB[i]);
    CVertexBuffer *edges = new CVertexBuffer();
    edges->SetAPI(API);
    edges->api = API;
    AddedEdgeVB[i] = edges;
    A->EdgeOwner = A;
    // The edges are built from the reversed mesh. The second call below restores it, so no return
    // may be added between the two.
    A->InverseOrientation();
    if (morph) {
        edges->CreateDegeneratedEdgesDynamicMerged(A, 0x128000d);
        if (EFFECT_SCRIPT_SHADOW_MORPH) edges->CloneVertexProgram(EFFECT_SCRIPT_SHADOW_MORPH);
    } else {
        edges->CreateDegeneratedEdgesDynamicMerged(A, 0x300d);
    }
    A->InverseOrientation();
}

// Returns the index of the world object containing P, or -1. It keeps one candidate from ordinary
// objects (a) and one from Env 2 objects (b), and settles a conflict by casting rays from P.
int WOX::WO_w_added(CVector P) {
    const int n = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    // Animated and skeletal objects never count as containers.
    auto eligible = [&](int k) { return objects[k] && objects[k]->nKeys == 0 && !skeletons[k]; };
    int a = -1, b = -1;
    float topA = 0.0f, nearB = 10000000.0f;
    for (int k = 0; k < n; k++) {
        if (!eligible(k)) continue;
        const float *B = objects[k]->Box;
        if (objects[k]->Env != 2) {
            // The height window is shifted up by 5%: a box from 0 to 10 accepts y between 0.5 and
            // 10.5. Among several matches the highest top wins, and the first one on a tie.
            const float h = B[3] - B[2];
            if (P.x > B[0] && P.x < B[1] && P.z > B[4] && P.z < B[5] && P.y > B[2] + 0.05f * h &&
                P.y < B[3] + 0.05f * h && (a < 0 || B[3] > topA)) {
                a = k;
                topA = B[3];
            }
        } else if (Inside(B, P, 2.5f)) {
            const float d = DistanceTo(objects[k]->Coo, P);
            if (d < nearB) {
                b = k;
                nearB = d;
            }
        }
    }
    if (a >= 0 && b < 0) return a;
    if (b >= 0 && a < 0) return b;
    if (a >= 0 && b >= 0) {
        CObject3D *OA = objects[a], *OB = objects[b];
        // Both rays aim at the position of whichever candidate lies nearer to P.
        const bool fromA = DistanceTo(OA->Coo, P) < DistanceTo(OB->Coo, P);
        CVector Q = fromA ? OA->Coo : OB->Coo;
        const float *QB = objects[fromA ? a : b]->Box;
        auto distance = [&](CObject3D *o, const CVector &target) {
            if (o->IntersectObjet(P, target, P)) return DistanceTo(P, o->HitPoint);
            // A miss counts as 10000, well beyond the 1000 limit tested below.
            return 10000.0f;
        };
        const float da = distance(OA, Q), db = distance(OB, Q);
        // When both surfaces are hit the nearer one wins, and a tie goes to a.
        if (da <= 1000.0f && db <= 1000.0f) return db < da ? b : a;
        // Otherwise eight more targets are tried at the height of Q: four box corners, then the
        // four side middles. Each lies 85% of the way to the bound, so bound 10 and centre 0 give
        // 8.5.
        for (int t = 0; t < 8; t++) {
            CVector T = Q;
            auto mix = [&](float bound, float q) { return 0.85f * bound + 0.15f * q; };
            const int xs[8] = {0, 1, 0, 1, 0, 1, -1, -1}, zs[8] = {4, 4, 5, 5, -1, -1, 4, 5};
            if (xs[t] >= 0) T.x = mix(QB[xs[t]], Q.x);
            if (zs[t] >= 0) T.z = mix(QB[zs[t]], Q.z);
            const float ta = distance(OA, T), tb = distance(OB, T);
            // b wins only if some ray hits both objects and reaches b first; failing that, a is
            // returned.
            if (tb < ta && ta <= 1000.0f) return b;
        }
        return a;
    }
    // Last resort when no box contained P: the first Env 2 object within 6 units in x and z,
    // whatever the height.
    for (int k = 0; k < n; k++) {
        if (!eligible(k) || objects[k]->Env != 2) continue;
        const float *B = objects[k]->Box;
        if (P.x > B[0] - 6 && P.x < B[1] + 6 && P.z > B[4] - 6 && P.z < B[5] + 6) return k;
    }
    return -1;
}
