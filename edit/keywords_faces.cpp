// The replace, merge, flatten, extrude and tag keywords, and the vertex and
// face selection and editing commands of the edit command language.
//
// VERTICES and FACES take a sub-word (word 1); each has one table of
// sub-words below, so that further sub-words are one more entry. A sub-word
// that is not in the table lets the keyword test go on.
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/scene_mesh_tools.h"
#include "mesh/extrude.h"
#include "mesh/generator.h"
#include "mesh/mesh_cleanup.h"
#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "scene/wox.h"

#include <cstdio>
#include <vector>
#include <cstring>
#include <vector>

// Runs the edit keywords that reshape an object's mesh, swap it for another, or change what is
// marked on it. The table at the end ties each keyword to a handler, which fetches its object by a
// checked lookup, then edits it in place or builds a new mesh and puts that in the old one's table
// entry. The handlers share the user's marks: Index on a vertex and Tag2 on a face last from one
// command to the next, while the scene's two select modes decide which of them some commands use.
// A handler's result says whether the keyword test stops or goes on.
void TAGCLOSE(CObject3D *object, int face) {
    if (!object || !object->Faces || face < 0 || face >= object->nFaces) return;
    // Neighbours through the per-key face lists of the node pool (its
    // bound is checked: a list that does not fit is left short).
    object->SetF012W();
    CFace *F = object->Faces;
    const int n = object->nFaces;
    // Tag 1 means both "in the region" and "already visited". Faces that had Tag 1 before the call
    // are seeds too, so the fill grows from all of them and not just from the given face.
    F[face].Tag = 1;
    std::vector<int> work;
    for (int f = 0; f < n; f++)
        if (F[f].Tag == 1) work.push_back(f);
    // A face is pushed only when its Tag turns to 1, so none is queued twice and the loop ends. In
    // a strip of faces 0-1-2 started at 0, popping 0 pushes 1, and popping 1 pushes 2 but not 0
    // again. A neighbour number outside 0..n-1 is skipped.
    while (!work.empty()) {
        const int f = work.back();
        work.pop_back();
        for (int g : {F[f].f01, F[f].f12, F[f].f20})
            if (g >= 0 && g < n && F[g].Tag != 1) {
                F[g].Tag = 1;
                work.push_back(g);
            }
    }
}


namespace {

// --- Whole objects ------------------------------------------------------------

EditOutcome Apply(EditLine &l) {
    CObject3D *o = EditCurrentObject(l.scene());
    if (!o) return EDIT_DONE;
    o->Set();
    EditRecentre(o);
    o->Modified = 1;
    return EDIT_DONE;
}

// Puts a copy of a bank object in place of each addressed object; an empty slot changes nothing.
// Every entry gets its own duplicate, so the bank object stays in its slot and can be used again.
EditOutcome Replace(EditLine &l, int bank) {
    CObject3D *b = Bank_Object[bank];
    if (!b) return EDIT_DONE;
    WOX *s = l.scene();
    const bool added = EditTargetAdded();
    EditForAddressed(s, added, [s, added, b](CObject3D *o, int i) {
        // Read from the old object before the swap and written to the copy only once the swap has
        // succeeded, so the newcomer takes over place, kind and group.
        const int group = o->Group, kind = o->Env;
        const CVector coo = o->Coo, rot = o->Rot;
        CObject3D *copy = b->Duplicate2();
        if (!EditReplaceObject(s, added, i, copy)) return;
        copy->Coo = coo;
        copy->Rot = rot;
        copy->Env = kind;
        copy->Group = group;
        copy->Modified = 1;
        resetobjecttags(copy);
    });
    return EDIT_DONE;
}

// The keywords count from 1 and the bank slots from 0: REPLACE3 uses Bank_Object[2].
EditOutcome Replace1(EditLine &l) { return Replace(l, 0); }
EditOutcome Replace2(EditLine &l) { return Replace(l, 1); }
EditOutcome Replace3(EditLine &l) { return Replace(l, 2); }
EditOutcome Replace4(EditLine &l) { return Replace(l, 3); }

// The previous world object is merged into the current one; the previous
// entry is then removed (the table's last object moves into it).
EditOutcome AddToSelected(EditLine &l) {
    WOX *s = l.scene();
    const int c = s->firstSelectedWorldObject, p = s->secondSelectedWorldObject;
    CObject3D *C = EditObject(s, false, c), *P = EditObject(s, false, p);
    // With c == p the object would be merged with itself and its entry then removed, so nothing is
    // done.
    if (c == p || !C || !P) return EDIT_DONE;
    // The accumulator is sized from the two meshes it receives.
    CGenerator gen(C->nVertices + P->nVertices, C->nFaces + P->nFaces);
    // GT points at a local accumulator here, so it must be cleared before the function returns.
    GT = &gen;
    const CVector coo = C->Coo;
    C->Set();
    P->Set();
    // The merged object gets kind 0, so a mesh of another kind has its faces turned first to match
    // that winding.
    if (C->Env != 0) C->InverseOrientation();
    if (P->Env != 0) P->InverseOrientation();
    gen.Add(C);
    gen.Add(P);
    CObject3D *r = gen.pResObjet();
    CObject3D *merged = r->Duplicate2();
    EditReleaseObject(r);
    merged->Env = 0;
    // Makes the vertices relative to the current object's old position, which then becomes Coo
    // again, so the mesh stays where it was. With coo.x = 10, a vertex at 12 is stored as 2.
    for (int i = 0; i < merged->nVertices; i++) merged->Vertices[i].Stok -= coo;
    merged->Coo = coo;
    merged->Rot.Init(0.0f, 0.0f, 0.0f);
    merged->Modified = 1;
    // Must come before the removal, which can move another object to a different index.
    EditReplaceObject(s, false, c, merged);
    // The last object moves into p; the selection flags stay with their
    // entries.
    EditRemoveEntry(s, false, p, false);
    // The table is now one shorter, so an index past its end is pulled back to the last entry. Two
    // different objects existed at the start, so n is at least 1 and neither clamp gives -1.
    const int n = s->nbObjects;
    if (s->firstSelectedWorldObject >= n) s->firstSelectedWorldObject = n - 1;
    if (s->secondSelectedWorldObject >= n) s->secondSelectedWorldObject = n - 1;
    GT = nullptr;
    return EDIT_DONE;
}

// Every vertex of the current object drops or rises onto the lowest face of
// the previous object within 100 below or above it.
EditOutcome Flatten(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *O = EditObject(s, false, s->firstSelectedWorldObject);
    CObject3D *G = EditObject(s, false, s->secondSelectedWorldObject);
    if (!O || !G) return EDIT_DONE;
    const int n = l.intAt(1, 0);
    O->Calculate();
    G->Calculate();
    // M turns and then moves, like the object's placement. Its inverse is needed below to bring a
    // flattened point back into the object's own coordinates.
    CMatrix M;
    M.Id();
    M.RotationDegre(O->Rot);
    M.Translation(O->Coo);
    const CMatrix inv = M.Inverse4x4();
    for (int i = 0; i < O->nVertices; i++) {
        CVertex &v = O->Vertices[i];
        const float x = v.Calc.x, y = v.Calc.y, z = v.Calc.z;
        float h = y + 100.0f;
        // The test segment is vertical and 200 long with the vertex at its middle, so faces on
        // both sides are found. The smallest hit height wins.
        const CVector a = MakeVector(x, y - 100.0f, z), b = MakeVector(x, y + 100.0f, z);
        for (int f = 0; f < G->nFaces; f++)
            if (G->IntersectFace(a, b, &G->Faces[f]) && G->HitPoint.y < h) h = G->HitPoint.y;
        // The number after the keyword holds a rising vertex back by n thousandths. With y = 5, a
        // hit at 8 and n = 50 the vertex ends at 7.95; a hit at 3 is below y and is used exactly.
        if (h > y) h -= 0.001f * (float)n;
        v.Calc.y = h;
        v.Stok = MakeVector(x, h, z) * inv;
    }
    O->Modified = 1;
    return EDIT_DONE;
}

EditOutcome Extrusion(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    EditReplaceCurrent(s, Extrude(o));
    // Sets the modes outright instead of toggling them, and carries no marks over from faces to
    // vertices. Without a current object the modes stay as they were.
    s->FaceSelectMode = 0;
    s->VertexSelectMode = 1;
    return EDIT_DONE;
}

EditOutcome CreateTag(EditLine &l) {
    WOX *s = l.scene();
    // Room is checked before anything is built, so no cube is made that the added table could not
    // take.
    if (!EditTableHasRoom(s, true)) return EDIT_DONE;
    CObject3D *t = new CObject3D;
    t->Cube(0.5f, 0.5f, 0.5f);
    for (int f = 0; f < t->nFaces; f++) t->Faces[f].nT = 1023;
    snprintf(t->Name, sizeof(t->Name), "TAG");
    t->nKeys = 0;
    t->EnvMapping = 0;
    t->Group = s->SceneID;
    t->Rot.Init(0.0f, 0.0f, 0.0f);
    // A missing coordinate reads 0: CREATETAG 1 2 puts the tag at (1, 2, 0).
    t->Coo.Init(l.floatAt(1, 0.0f), l.floatAt(2, 0.0f), l.floatAt(3, 0.0f));
    t->Env = 0;
    EditAppendAdded(s, t);
    // Every object of both tables is made visible again, not just the new tag.
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++) s->WorldVisible[i] = 1;
    for (int i = 0; i < s->nbAddedObjects && i < EDIT_MAX_OBJECTS; i++) s->AddedVisible[i] = 1;
    return EDIT_DONE;
}

// --- Selection modes ---------------------------------------------------------

EditOutcome VerticesSelect(EditLine &l) {
    WOX *s = l.scene();
    // Toggles on the lowest bit alone: 0 becomes 1, and 1 or 3 becomes 0.
    s->VertexSelectMode = (s->VertexSelectMode & 1) ? 0 : 1;
    if (s->FaceSelectMode && !TOGGLE_SELECTION) {
        s->FaceSelectMode = 0;
        if (CObject3D *o = EditCurrentObject(s)) {
            // Coming from face mode, the face marks become vertex marks. All vertices are cleared
            // in a pass of their own first, because faces share corners and clearing face by face
            // would wipe marks just set.
            for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = 0;
            for (int f = 0; f < o->nFaces; f++) {
                const CFace &F = o->Faces[f];
                if (F.Tag2 == 0) continue;
                o->Vertices[F.i0].Index = o->Vertices[F.i1].Index = o->Vertices[F.i2].Index = 1;
            }
        }
    }
    s->FaceSelectMode = 0;
    return EDIT_DONE;
}

EditOutcome FacesSelect(EditLine &l) {
    WOX *s = l.scene();
    s->FaceSelectMode = (s->FaceSelectMode & 1) ? 0 : 1;
    if (s->VertexSelectMode && !TOGGLE_SELECTION) {
        const int c = s->firstSelectedWorldObject;
        // With no object at the current index there is nothing to convert. Face mode has been
        // toggled by now and vertex mode still has to be switched off.
        if (c < 0 || c >= EditTargetCount(s)) {
            s->VertexSelectMode = 0;
            return EDIT_DONE;
        }
        if (CObject3D *o = EditCurrentObject(s))
            for (int f = 0; f < o->nFaces; f++) {
                CFace &F = o->Faces[f];
                // One marked corner is enough to mark a face. Going from faces to vertices and
                // back can therefore widen the selection: a single marked face returns with every
                // face that touches one of its corners.
                F.Tag2 = (o->Vertices[F.i0].Index || o->Vertices[F.i1].Index || o->Vertices[F.i2].Index) ? 1 : 0;
            }
    }
    s->VertexSelectMode = 0;
    return EDIT_DONE;
}

// --- Vertex editing ------------------------------------------------------------

EditOutcome VerticesMerge(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    int t = 0;
    CVector m = MakeVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Index) {
            m += o->Vertices[i].Stok;
            t++;
        }
    // With no marks there is no average to take, and with every vertex marked the whole object
    // would shrink to one point.
    if (t == 0 || t == o->nVertices) return EDIT_DONE;
    m = m * (1.0f / (float)t);
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Index) o->Vertices[i].Stok = m;
    CObject3D *r = o->Regroupe2();
    ResetWO(r);
    // The regrouped mesh is a new object, so it takes its placement from the old one before
    // replacing it.
    EditCopyPlacement(r, o);
    EditReplaceCurrent(s, r);
    return EDIT_DONE;
}

EditOutcome VerticesSplit(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    // SplitEdges2 takes no arguments, so the user's marks are handed over through Sel just before
    // the call.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = o->Vertices[i].Index;
    EditReplaceCurrent(s, o->SplitEdges2());
    return EDIT_DONE;
}

EditOutcome VerticesDuplicate(EditLine &l) {
    CObject3D *o = EditCurrentObject(l.scene());
    if (!o) return EDIT_DONE;
    const int n = o->nVertices;
    int t = 0;
    for (int i = 0; i < n; i++) t += o->Vertices[i].Index != 0;
    // The originals keep places 0 to n-1, so the faces' vertex numbers stay valid, and the copies
    // follow from n on. With 8 vertices and 2 and 5 marked, the copies land at 8 and 9. Only the
    // copies end up marked.
    CVertex *v = new CVertex[(size_t)(n + t)];
    int k = n;
    for (int i = 0; i < n; i++) {
        v[i] = o->Vertices[i];
        v[i].Sel = v[i].Index = 0;
        if (o->Vertices[i].Index == 0) continue;
        v[k] = o->Vertices[i];
        v[k++].Index = 1;
    }
    delete[] o->Vertices;
    o->Vertices = v;
    o->nVertices = n + t;
    o->SetFaces();
    o->Modified = 1;
    return EDIT_DONE;
}

// The next three do their work and let the keyword test go on.
bool VertexModeObject(WOX *s, CObject3D **o) {
    // When this test fails *o is not written, so callers must check the result before they use
    // their pointer.
    if (TOGGLE_SELECTION || !s->VertexSelectMode) return false;
    *o = EditCurrentObject(s);
    return *o != nullptr;
}

EditOutcome RecenterVertices(EditLine &l) {
    CObject3D *o;
    if (!VertexModeObject(l.scene(), &o)) return EDIT_GO_ON;
    int t = 0;
    CVector m = MakeVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Index) {
            m += o->Vertices[i].Stok;
            t++;
        }
    if (t == 0) return EDIT_GO_ON;
    m = m * (1.0f / (float)t);
    // All vertices shift, not just the marked ones, so the average of the marked ones becomes the
    // local origin. Marked x values 2 and 4 give 3, and a vertex at 10 goes to 7. Coo is left
    // alone, so the object moves in the world.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok -= m;
    o->Modified = 1;
    return EDIT_GO_ON;
}

EditOutcome Double(EditLine &l) {
    CObject3D *o;
    // A null result from DoubleSelectedFaces leaves the current object as it is.
    if (VertexModeObject(l.scene(), &o))
        if (CObject3D *r = DoubleSelectedFaces(o)) EditReplaceCurrent(l.scene(), r);
    return EDIT_GO_ON;
}

EditOutcome DispatchVertices(EditLine &l) {
    CObject3D *o;
    if (VertexModeObject(l.scene(), &o))
        if (CObject3D *r = ReMakeVertices(o)) EditReplaceCurrent(l.scene(), r);
    return EDIT_GO_ON;
}

// --- Face editing --------------------------------------------------------------

EditOutcome FacesDel(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    // Deletes by copying: the new mesh takes the faces whose Tag is 0 and leaves the marked ones
    // behind. When the helper returns false the whole object is copied instead.
    CObject3D *r = EditSecondTagsToTags(o) ? o->DuplicateSelected2(0) : o->Duplicate2();
    EditCopyPlacement(r, o);
    EditReplaceCurrent(s, r);
    return EDIT_DONE;
}

// --- Marks ---------------------------------------------------------------------

// Numbers outside the vertex or face count are skipped.
EditOutcome Tag(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    // Marks are only added, never cleared, and a word that is no number is passed over. Each
    // select mode is tested by itself for every number.
    for (int k = 1; k < l.count(); k++) {
        int n;
        if (!l.readInt(k, &n)) continue;
        if (s->VertexSelectMode && n >= 0 && n < o->nVertices) o->Vertices[n].Index = 1;
        if (s->FaceSelectMode && n >= 0 && n < o->nFaces) o->Faces[n].Tag2 = 1;
    }
    return EDIT_DONE;
}

EditOutcome TagAll(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    if (s->VertexSelectMode)
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = 1;
    if (s->FaceSelectMode)
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag2 = 1;
    return EDIT_DONE;
}

// Works on face marks alone: outside face mode it does nothing, and vertex marks are not touched.
EditOutcome Untag(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o || !s->FaceSelectMode) return EDIT_DONE;
    for (int k = 1; k < l.count(); k++) {
        int n;
        if (l.readInt(k, &n) && n >= 0 && n < o->nFaces) o->Faces[n].Tag2 = 0;
    }
    return EDIT_DONE;
}

EditOutcome Tags(EditLine &l) {
    if (!l.is(1, "RESET")) return EDIT_GO_ON;
    WOX *s = l.scene();
    // Goes through both tables whatever the edit target or current object is.
    for (bool added : {false, true}) {
        const int n = *EditTableCount(s, added);
        for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++) {
            CObject3D *o = EditObject(s, added, i);
            if (!o) continue;
            EditClearTags(o);
            for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Index = 0;
        }
    }
    return EDIT_DONE;
}

EditOutcome TagClose(EditLine &l) {
    CObject3D *o = EditCurrentObject(l.scene());
    int n;
    // The face number needs no range check here because TAGCLOSE makes its own.
    if (o && l.readInt(1, &n)) TAGCLOSE(o, n);
    return EDIT_DONE;
}

// --- Sub-word dispatchers ----------------------------------------------------

struct SubWord {
    const char *word;
    EditBranch branch;
};

// The sub-words of VERTICES.
const SubWord kVerticesWords[] = {
    {"SELECT", VerticesSelect},
    {"MERGE", VerticesMerge},
    {"SPLIT", VerticesSplit},
    {"DUPLICATE", VerticesDuplicate},
    {nullptr, nullptr},
};

// The sub-words of FACES.
const SubWord kFacesWords[] = {
    {"SELECT", FacesSelect},
    {"DEL", FacesDel},
    {"TESSELATE", EditFacesTesselate},
    {"SETTAGTEX", EditFacesSetTagTex},
    {"TEXTURE", EditFacesTexture},
    {"SETREF", EditFacesSetRef},
    {"SETREFLECT", EditFacesSetReflect},
    {"SETWATERREFLECT", EditFacesSetWaterReflect},
    {"SETTEXREF", EditFacesSetTexRef},
    {nullptr, nullptr},
};

// The first match runs, and its own outcome is passed on, so a branch can still let the keyword
// test continue.
EditOutcome Dispatch(EditLine &l, const SubWord *table) {
    for (const SubWord *w = table; w->word; w++)
        if (l.is(1, w->word)) return w->branch(l);
    return EDIT_GO_ON;
}

EditOutcome Vertices(EditLine &l) { return Dispatch(l, kVerticesWords); }
EditOutcome Faces(EditLine &l) { return Dispatch(l, kFacesWords); }

}  // namespace

const EditKeyword EditKeywordsFaces[] = {
    {"APPLY", Apply},
    {"REPLACE1", Replace1},
    {"REPLACE2", Replace2},
    {"REPLACE3", Replace3},
    {"REPLACE4", Replace4},
    {"ADDTOSELECTED", AddToSelected},
    {"FLATTEN", Flatten},
    {"EXTRUSION", Extrusion},
    {"CREATETAG", CreateTag},
    {"VERTICES", Vertices},
    {"FACES", Faces},
    {"TAG", Tag},
    {"TAGALL", TagAll},
    {"UNTAG", Untag},
    {"TAGS", Tags},
    {"TAGCLOSE", TagClose},
    {"RECENTERVERTICES", RecenterVertices},
    {"DOUBLE", Double},
    {"DISPATCHVERTICES", DispatchVertices},
    {nullptr, nullptr},
};
