// Light passes: a mesh cut along the shadows of one light's trees, each face
// of the result carrying the light's bit in its Tag exactly when the light
// reaches it. A pass goes tree by tree: a coarse test of the tree's shadow
// against the mesh's bounding box, then the cut by the tree's distinct
// planes, the sorting of the pieces down the tree, the rebuild of a mesh
// from the pieces, and a weld and re-merge so that flat regions do not stay
// in slivers.
#include "spatial/bsp_light.h"

#include <cmath>
#include <vector>

std::atomic<uint8_t> OPTIMIZE{1};
// PassApply sets this to 1 when the re-merge returns null and does not clear it, so a 1 may come
// from an earlier tree or an earlier pass. A caller that wants the state of one pass stores 0
// before it.
std::atomic<uint8_t> TRIANGULARISATION_ERROR{0};

static CObject3D *Remerge(CObject3D *mesh, int tagValues) { return mesh->OptimizeMeshBooleanTag(tagValues); }
// PassApply calls through this pointer without testing it, so it must name a function. A
// replacement returns null to report failure, and otherwise a mesh separate from its argument,
// because PassApply frees the argument straight after the call.
CObject3D *(*BspLightRemerge)(CObject3D *mesh, int tagValues) = Remerge;

namespace {

inline float CentroidDistance(const CBSPLightNode *n, const CShortFace &f) {
    // d is added once, after the scaling. For the plane z = 2 (c = 1, d = -2) and corner heights
    // 3, 3 and 6, the sum 12 gives 4 - 2 = 2.
    const CVector s = f.p0->Calc + f.p1->Calc + f.p2->Calc;
    return (n->a * s.x + n->b * s.y + n->c * s.z) * 0.33333334f + n->d;
}

// Re-merge tag count for a light bit.
inline int TagValues(int bit) { return (bit == 1 || bit == 2 || bit == 4 || bit == 8) ? 2 * bit : 1; }

// Placement of a mesh: the rotation in degrees, then the move to Coo.
CMatrix Placement(const CObject3D *mesh) {
    CMatrix M;
    M.Id();
    M.RotationDegre(mesh->Rot.x, mesh->Rot.y, mesh->Rot.z);
    M.Translation(mesh->Coo.x, mesh->Coo.y, mesh->Coo.z);
    return M;
}

// The settings a pass result takes from its input.
void TakeSettings(CObject3D *N, const CObject3D *mesh) {
    N->Coo = mesh->Coo;
    N->Rot = mesh->Rot;
    for (int i = 0; i < 6; i++) N->Planes[i] = mesh->Planes[i];
    N->nPlanes = mesh->nPlanes;
    for (int i = 0; i < 16; i++) N->Lights[i] = mesh->Lights[i];
    N->Env = mesh->Env;
    N->Reflect = mesh->Reflect;
    N->nRef = mesh->nRef;
}

// Guards the lookups by corner index in the passes, ShortFaceOf included. A face that fails goes
// into neither face list, so a mesh rebuilt from the pieces does not contain it.
inline bool ValidCorners(const CFace &f, int nv) {
    return f.i0 >= 0 && f.i1 >= 0 && f.i2 >= 0 && f.i0 < nv && f.i1 < nv && f.i2 < nv;
}

// The short face of f, its corners in the light pass's work vertices.
CShortFace ShortFaceOf(const CFace &f, const std::vector<CVertex *> &work) {
    CShortFace F;
    F.i0 = f.i0;
    F.i1 = f.i1;
    F.i2 = f.i2;
    F.nT = f.nT;
    F.nL = f.nL;
    // The tag is narrowed to 16 bits, so a light bit has to lie within them to survive the pass.
    F.Tag = (int16_t)f.Tag;
    F.Ref = f.Ref;
    F.p0 = work[(size_t)f.i0];
    F.p1 = work[(size_t)f.i1];
    F.p2 = work[(size_t)f.i2];
    return F;
}

}  // namespace

// The face lists hold pointers into WorkVertices, so they are emptied together with it. A face
// copied out of them must not have its corners followed after this call.
void CBSPLight::ClearWork() {
    VertexCount = 0;
    LitFaces.Free();
    ShadowFaces.Free();
    ToCut.Free();
    WorkVertices.Free();
    CutResult.Free();
    TreePlanes.Free();
    WorkDistance.clear();
}

// ---------------------------------------------------------------------------
// Coarse test and sorting

int CBSPLight::TestIfShadows(CObject3D *box, CBSPLightNode *root, CVector) {
    // Sends the box's faces down the tree and answers 1 once a piece of them reaches a shadowed
    // leaf. A null or empty box, a null tree and a tree that is a single leaf all answer 0, and
    // PassApply then skips the tree.
    if (!box || box->nFaces <= 0) return 0;
    std::vector<CVertex *> at((size_t)box->nVertices, nullptr);
    for (int i = 0; i < box->nVertices; i++) {
        CVertex v{};
        v.Calc = box->Vertices[i].Stok;
        at[(size_t)i] = WorkVertices.Add(v);
    }
    CList<CShortFace> faces;
    for (int i = 0; i < box->nFaces; i++) {
        const CFace &f = box->Faces[i];
        if (!ValidCorners(f, box->nVertices)) continue;
        CShortFace s;
        s.i0 = f.i0;
        s.i1 = f.i1;
        s.i2 = f.i2;
        s.p0 = at[(size_t)f.i0];
        s.p1 = at[(size_t)f.i1];
        s.p2 = at[(size_t)f.i2];
        faces.Add(s);
    }
    // ApplyToFacesGruged returns at once when Found is already set, so the previous answer must be
    // cleared first.
    Found = 0;
    ApplyToFacesGruged(root, &faces);
    const int answer = Found == 1 ? 1 : 0;
    faces.Free();
    WorkVertices.Free();
    VertexCount = 0;
    return answer;
}

int CBSPLight::TestIfShadowsExt(CObject3D *box, CBSPLightNode *root, CVector v) {
    return TestIfShadows(box, root, v);
}

// Sorts whole pieces by their centroid and cuts nothing. This relies on CutFacesFast having cut
// them by the tree's planes already, so that a piece lies on one side of each split, up to the
// tolerance. A centroid less than smallf behind a plane still goes to Front.
void CBSPLight::ShadowTraitment(CBSPLightNode *node, CList<CShortFace> *faces, float, int bit) {
    const float smallf = SMALLF;
    struct Item {
        CBSPLightNode *node;
        std::vector<CShortFace> faces;
    };
    std::vector<Item> stack;
    stack.push_back({node, {}});
    for (CElement<CShortFace> *e = faces->First; e; e = e->next) stack.back().faces.push_back(e->data);
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        CBSPLightNode *n = item.node;
        if (n && n->Type == 255) {
            std::vector<CShortFace> front, back;
            for (const CShortFace &F : item.faces) (CentroidDistance(n, F) > -smallf ? front : back).push_back(F);
            if (!back.empty()) stack.push_back({n->Back, std::move(back)});
            if (!front.empty()) stack.push_back({n->Front, std::move(front)});
        } else if (!n || n->Type != 0) {
            // A lit leaf (a null tree shadows nothing).
            for (const CShortFace &F : item.faces) LitFaces.Add(F);
        } else {
            for (CShortFace F : item.faces) {
                if (F.Tag & bit) F.Tag = (int16_t)(F.Tag & ~bit);
                ShadowFaces.Add(F);
            }
        }
    }
}

// Follows a single face down by the same centroid rule as ShadowTraitment, but fills no list. It
// returns 1 for a shadowed leaf, with the bit cleared in the face itself, and 0 for a lit leaf or
// a null tree.
int CBSPLight::FaceShadowTraitment(CBSPLightNode *node, CShortFace *face, float, int bit) {
    const float smallf = SMALLF;
    const CBSPLightNode *n = node;
    while (n && n->Type == 255) n = CentroidDistance(n, *face) > -smallf ? n->Front : n->Back;
    if (n && n->Type == 0) {
        if (face->Tag & bit) face->Tag = (int16_t)(face->Tag & ~bit);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// One tree on one mesh

CObject3D *CBSPLight::RootApplyFacing(CBSPLightNode *root, CObject3D *mesh, int bit, CVector v, bool directional) {
    // Faces turned away from the light, or already without its bit, go straight to ShadowFaces;
    // the others are cut by the tree's planes and sorted into lit and shadowed pieces. LitFaces is
    // not emptied on entry, so it must arrive empty.
    const CMatrix M = Placement(mesh);
    ToCut.Free();
    ShadowFaces.Free();
    WorkVertices.Free();
    VertexCount = 0;

    std::vector<CVertex *> work((size_t)mesh->nVertices, nullptr);
    for (int i = 0; i < mesh->nVertices; i++) {
        CVertex &src = mesh->Vertices[i];
        src.Calc = src.Stok * M;
        CVertex w{};
        w.Stok = src.Stok;
        w.Calc = src.Calc;
        w.Map = src.Map;
        w.Map2 = src.Map2;
        w.Tag = 0;
        // Vertex i of the mesh becomes element i of WorkVertices, so the mesh's face indices hold
        // for both. Cut vertices are numbered on from nVertices.
        work[(size_t)i] = WorkVertices.Add(w);
    }
    const float s = mesh->Env == 0 ? 1.0f : -1.0f;
    int sentToCut = 0;
    for (int i = 0; i < mesh->nFaces; i++) {
        CFace &f = mesh->Faces[i];
        if (!ValidCorners(f, mesh->nVertices)) continue;  // a face naming no vertex of the mesh
        const CVector C = (mesh->Vertices[f.i0].Calc + mesh->Vertices[f.i1].Calc + mesh->Vertices[f.i2].Calc) *
                          0.33333334f;
        f.NormCalc = TransformDirection(f.Norm, M);
        CShortFace F = ShortFaceOf(f, work);
        // With a normal this short the facing test means nothing, so the face goes to the cut
        // whatever its direction and the tree alone decides.
        if (f.Norm.Norme2() < 0.01f) {
            f.Tag2 = -1;
            ToCut.Add(F);
            sentToCut++;
            continue;
        }
        // A directional v is the way the light travels, so a facing normal runs against it (w <
        // 0). For a point light v - C runs from the face to the light, so facing means w > 0. With
        // Env 0 and normal (0, 0, 1), direction (0, 0, -1) gives -1 and a light 5 above the face
        // gives 5: both are facing.
        const float w = directional ? DotProduct(f.NormCalc, v) * s : DotProduct(v - C, f.NormCalc) * s;
        const bool facing = directional ? w < 0.0f : w > 0.0f;
        if (facing && (f.Tag & bit)) {
            f.Tag2 = 0;
            ToCut.Add(F);
            sentToCut++;
        } else {
            f.Tag2 = 1;
            if (F.Tag & bit) F.Tag = (int16_t)(F.Tag & ~bit);
            ShadowFaces.Add(F);
        }
    }
    if (ToCut.Length > 0) {
        TreePlanes.Free();
        PlaneList(root);
        // sentToCut must equal the length of ToCut, as the cut visits only that many faces. The
        // factor -1 puts its threshold at -SMALLF, the one LoneCorner goes by.
        CutFacesFast(0, &ToCut, sentToCut, -1.0f);
        ShadowTraitment(root, &CutResult, 0.0f, bit);
        CutResult.Free();
    }
    VertexCount = WorkVertices.Length;

    CObject3D *N;
    // A new mesh is built only when some pieces are lit and others are not. If all went one way
    // the cuts are of no use, so the uncut input is duplicated and at most its tags change.
    if (LitFaces.Length > 0 && ShadowFaces.Length > 0) {
        N = new CObject3D;
        N->Coo = mesh->Coo;
        N->Rot = mesh->Rot;
        N->Init(VertexCount, LitFaces.Length + ShadowFaces.Length);
        int k = 0;
        // The list order is the index order, so the corner indices in the pieces fit the new mesh
        // unchanged, cut vertices included.
        for (CElement<CVertex> *e = WorkVertices.First; e && k < VertexCount; e = e->next, k++) {
            N->Vertices[k].Stok = e->data.Stok;
            N->Vertices[k].Map = e->data.Map;
            N->Vertices[k].Map2 = e->data.Map2;
        }
        int j = 0;
        for (CList<CShortFace> *list : {&ShadowFaces, &LitFaces})
            for (CElement<CShortFace> *e = list->First; e; e = e->next, j++) {
                CFace &d = N->Faces[j];
                const CShortFace &F = e->data;
                d.i0 = F.i0;
                d.i1 = F.i1;
                d.i2 = F.i2;
                d.nT = F.nT;
                d.nL = F.nL;
                d.Tag = (int32_t)F.Tag;
                d.Ref = F.Ref;
            }
    } else {
        N = mesh->Duplicate2();
        if (LitFaces.Length == 0)
            for (int i = 0; i < N->nFaces; i++)
                if (N->Faces[i].Tag & bit) N->Faces[i].Tag &= ~bit;
    }
    TakeSettings(N, mesh);
    N->SetFaces();
    VertexCount = 0;
    LitFaces.Free();
    ShadowFaces.Free();
    ToCut.Free();
    WorkVertices.Free();
    CutResult.Free();
    TreePlanes.Free();
    return N;
}

CObject3D *CBSPLight::RootApply(CBSPLightNode *root, CObject3D *mesh, int bit, CVector light) {
    return RootApplyFacing(root, mesh, bit, light, false);
}

CObject3D *CBSPLight::RootApplyDirectionnal(CBSPLightNode *root, CObject3D *mesh, int bit, CVector direction) {
    return RootApplyFacing(root, mesh, bit, direction, true);
}

// ---------------------------------------------------------------------------
// Passes over every tree

CObject3D *CBSPLight::PassApply(CObject3D *mesh, int bit, CVector v, bool directional) {
    mesh->Calculate();
    float *Box = mesh->Box;
    // The box starts at Coo, so it is defined even without vertices and may reach beyond the mesh.
    // A box too large costs a needless cut at worst; one too small could miss a shadow.
    Box[0] = Box[1] = mesh->Coo.x;
    Box[2] = Box[3] = mesh->Coo.y;
    Box[4] = Box[5] = mesh->Coo.z;
    for (int i = 0; i < mesh->nVertices; i++) {
        const CVector &p = mesh->Vertices[i].Calc;
        if (p.x < Box[0]) Box[0] = p.x;
        if (p.x > Box[1]) Box[1] = p.x;
        if (p.y < Box[2]) Box[2] = p.y;
        if (p.y > Box[3]) Box[3] = p.y;
        if (p.z < Box[4]) Box[4] = p.z;
        if (p.z > Box[5]) Box[5] = p.z;
    }
    CObject3D *B = new CObject3D;
    B->Init(8, 12);
    const float x0 = Box[0], x1 = Box[1], y0 = Box[2], y1 = Box[3], z0 = Box[4], z1 = Box[5];
    B->Vertices[0].Stok.Init(x0, y1, z1);
    B->Vertices[1].Stok.Init(x1, y1, z1);
    B->Vertices[2].Stok.Init(x1, y0, z1);
    B->Vertices[3].Stok.Init(x0, y0, z1);
    B->Vertices[4].Stok.Init(x0, y1, z0);
    B->Vertices[5].Stok.Init(x1, y1, z0);
    B->Vertices[6].Stok.Init(x1, y0, z0);
    B->Vertices[7].Stok.Init(x0, y0, z0);
    B->Carre(0, 0, 1, 2, 3);
    B->Carre(2, 3, 2, 6, 7);
    B->Carre(4, 0, 3, 7, 4);
    B->Carre(6, 1, 0, 4, 5);
    B->Carre(8, 2, 1, 5, 6);
    B->Carre(10, 4, 7, 6, 5);

    // The trees work on a copy, so the caller's faces keep their tags, though the caller's mesh
    // has had its Box rewritten.
    CObject3D *W = mesh->Duplicate2();
    for (int i = 0; i < W->nFaces; i++) {
        // Faces start as lit and the trees only take the bit away. Bit 1 replaces the whole tag
        // while other bits are added, so the pass for bit 1 has to come before the others: it
        // turns tag 6 into 1, whereas bit 4 on tag 3 gives 7.
        if (bit == 1) W->Faces[i].Tag = 1;
        else W->Faces[i].Tag |= bit;
    }
    // Light bits up to and including this one span 2 * bit tag values: for bit 4 the tags 0 to 7,
    // hence 8.
    const int n = TagValues(bit);
    // GetNext takes no position, so the list keeps the place itself, and nothing called in the
    // loop may start another walk of Trees. Each tree works on the mesh left by the one before.
    for (CBSPLightNode **t = Trees.GetFirst(); t; t = Trees.GetNext()) {
        CBSPLightNode *root = *t;
        const int shadows = directional ? TestIfShadowsExt(B, root, v) : TestIfShadows(B, root, v);
        if (!shadows) continue;
        CObject3D *R = directional ? RootApplyDirectionnal(root, W, bit, v) : RootApply(root, W, bit, v);
        CObject3D *C = R->ConvertLinear(SMALLF * SMALLF);
        CObject3D *Wn = nullptr;
        if (OPTIMIZE.load()) {
            Wn = BspLightRemerge(C, n);
            if (!Wn) {
                // The re-merge failed: this tree's cut is dropped.
                Wn = W->Duplicate2();
                TRIANGULARISATION_ERROR.store(1);
            }
        } else {
            Wn = W->Duplicate2();
        }
        // These go only after Wn is made, since Wn may be a duplicate of W. The last W passes to
        // the caller, who has to free it.
        FreeMesh(C);
        FreeMesh(R);
        FreeMesh(W);
        W = Wn;
    }
    FreeMesh(B);
    ClearWork();
    return W;
}

CObject3D *CBSPLight::BspApply(CObject3D *mesh, int bit, CVector light) { return PassApply(mesh, bit, light, false); }

CObject3D *CBSPLight::BspDirectionnalApply(CObject3D *mesh, int bit, CVector direction) {
    return PassApply(mesh, bit, direction, true);
}

// ---------------------------------------------------------------------------
// The older pass

CObject3D *CBSPLight::Apply(CObject3D *mesh, int bit, CVector light) {
    // Works the other way round from PassApply: the bit is added to what is still lit after all
    // the trees, and is cleared nowhere. One set of work vertices serves all the trees, with a
    // single rebuild at the end.
    const CMatrix M = Placement(mesh);
    ClearWork();
    std::vector<CVertex *> work((size_t)mesh->nVertices, nullptr);
    for (int i = 0; i < mesh->nVertices; i++) {
        CVertex &src = mesh->Vertices[i];
        src.Calc = src.Stok * M;
        CVertex w{};
        w.Stok = src.Stok;
        w.Calc = src.Calc;
        w.Map = src.Map;
        w.Map2 = src.Map2;
        work[(size_t)i] = WorkVertices.Add(w);
    }
    const float s = mesh->Env == 1 ? -1.0f : 1.0f;
    CList<CShortFace> lit;
    for (int i = 0; i < mesh->nFaces; i++) {
        CFace &f = mesh->Faces[i];
        if (!ValidCorners(f, mesh->nVertices)) continue;
        const CVector C = (mesh->Vertices[f.i0].Calc + mesh->Vertices[f.i1].Calc + mesh->Vertices[f.i2].Calc) *
                          0.33333334f;
        f.NormCalc = TransformDirection(f.Norm, M);
        CShortFace F = ShortFaceOf(f, work);
        // Faces turned away from the light, or edge-on to it (a product of 0), are shadowed from
        // the start and meet no tree.
        if (DotProduct(light - C, f.NormCalc) * s > 0.0f) lit.Add(F);
        else ShadowFaces.Add(F);
    }
    for (CBSPLightNode **t = Trees.GetFirst(); t && lit.Length > 0; t = Trees.GetNext()) {
        if (!*t) continue;
        // LitFaces holds the outcome of one tree, which becomes the input of the next, while
        // ShadowFaces gathers over all of them; a piece shadowed once is not tried again. List
        // assignment has to copy the elements here, because LitFaces is emptied right after.
        LitFaces.Free();
        ApplyToFaces(*t, &lit);
        lit = LitFaces;
        LitFaces.Free();
    }
    LitFaces = lit;
    lit.Free();

    CObject3D *N;
    if (LitFaces.Length > 0 && ShadowFaces.Length > 0) {
        N = new CObject3D;
        N->Coo = mesh->Coo;
        N->Rot = mesh->Rot;
        N->Init(WorkVertices.Length, LitFaces.Length + ShadowFaces.Length);
        int k = 0;
        for (CElement<CVertex> *e = WorkVertices.First; e; e = e->next, k++) {
            N->Vertices[k].Stok = e->data.Stok;
            N->Vertices[k].Map = e->data.Map;
            N->Vertices[k].Map2 = e->data.Map2;
        }
        int j = 0;
        for (CList<CShortFace> *list : {&ShadowFaces, &LitFaces}) {
            const bool raise = list == &LitFaces;
            for (CElement<CShortFace> *e = list->First; e; e = e->next, j++) {
                CFace &d = N->Faces[j];
                const CShortFace &F = e->data;
                d.i0 = F.i0;
                d.i1 = F.i1;
                d.i2 = F.i2;
                d.nT = F.nT;
                d.nL = F.nL;
                d.Tag = (int32_t)F.Tag | (raise ? bit : 0);
                d.Ref = F.Ref;
            }
        }
    } else {
        N = mesh->Duplicate2();
        if (ShadowFaces.Length == 0)
            for (int i = 0; i < N->nFaces; i++) N->Faces[i].Tag |= bit;
    }
    TakeSettings(N, mesh);
    N->SetFaces();
    N->CalculateNormals(-1);
    ClearWork();
    return N;
}
