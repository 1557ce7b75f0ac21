// The object creation, model import and bank keywords of the edit command
// language: ADD builds a primitive or copies a bank object into a new
// world object; IMPORT3D brings the meshes of a model file into the scene
// one by one or merged; LOADBANK fills a bank slot from a model file and
// GETBANK from the current object.
#include "core/strings.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/model_files.h"
#include "edit/placement_generators.h"
#include "mesh/basic3d.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"

#include <cstdio>
#include <cstring>
#include <string>

int import3d_mergeall = 0;
int import3d_added = 0;
int load_bank_number = 0;
int load_bank_top = 0;
char load_bank_name[EDIT_BANK_NAME_SIZE];

namespace {

// --- ADD ------------------------------------------------------------------------

enum AddSub {
    ADD_CUBE = 1, ADD_CYLINDER, ADD_TUNNEL, ADD_STAIRS1, ADD_STAIRS2, ADD_SPHERE, ADD_GRID, ADD_PRISM, ADD_ARC,
    ADD_SPHERETRI, ADD_ENVIRO, ADD_HALFPIPE, ADD_CONE, ADD_TORUS, ADD_OBJ1, ADD_OBJ2, ADD_OBJ3, ADD_OBJ4,
};

// Kind given to each primitive and whether the style bevels it.
struct AddShape {
    int kind;
    bool bevel;
};
const AddShape kShapes[ADD_TORUS + 1] = {
    {0, false},                                                     // unused
    {0, true},  {0, true},  {0, false}, {0, true}, {0, true},       // CUBE .. STAIRS2
    {1, true},  {2, true},  {0, true},  {1, true}, {1, true},       // SPHERE .. SPHERETRI
    {1, false}, {1, true},  {1, true},  {1, true},                  // ENVIRO .. TORUS
};

// The position where a new object is put.
CVector AddPosition() {
    return TOGGLE_ADDED ? ProcessGenerateParametersSAdded() : ProcessGenerateParametersSWorld();
}

// The style's bevel: the bevelled copy welded and its coplanar regions
// merged again, standing where the object stood.
CObject3D *Bevelled(CObject3D *o) {
    CObject3D *a = o->ApplyBevel2();
    const CVector coo = o->Coo, rot = o->Rot;
    const int kind = o->Env;
    EditReleaseObject(o);
    CObject3D *b = ConvertLinear(a);
    CObject3D *c = b->OptimizeMeshBoolean();
    EditReleaseObject(b);
    EditKeepName(c, a);
    EditReleaseObject(a);
    c->Coo = coo;
    c->Rot = rot;
    c->Env = kind;
    return c;
}

// The result of a temporary shape made the other way round and merged
// again (ARC, HALFPIPE); the temporary is released.
CObject3D *InvertedMerge(CObject3D *t) {
    CObject3D *i = t->Inverse2();
    CObject3D *o = i->OptimizeMeshBoolean();
    EditKeepName(o, i);
    EditReleaseObject(i);
    EditReleaseObject(t);
    return o;
}

// The mesh of a primitive sub-command, built from the words from 2 on
// (a missing number reads 0).
CObject3D *BuildShape(int sub, EditLine &l) {
    auto f = [&](int k) { return l.floatAt(k, 0.0f); };
    auto n = [&](int k) { return l.intAt(k, 0); };
    CObject3D *o = new CObject3D;
    switch (sub) {
    case ADD_CUBE: o->Cube2i(f(2), f(3), f(4)); break;
    case ADD_CYLINDER: o->Cylindre2pair(f(2), f(3), n(4)); break;
    case ADD_TUNNEL:
        if (n(6)) o->Tunnel2(f(2), f(3), f(4), n(5));
        else o->Tunnel(f(2), f(3), f(4), n(5));
        break;
    case ADD_STAIRS1:
    case ADD_STAIRS2: o->Escalier(f(2), f(3), f(4), f(5), n(6), f(7), f(8)); break;
    case ADD_SPHERE: o->OpenSphere(f(2), n(3)); break;
    case ADD_GRID: o->Grid(f(2), f(3), n(4)); break;
    case ADD_PRISM: o->Prism(f(2), f(3)); break;
    case ADD_ARC:
        o->Arc(f(2), f(3), n(4));
        o = InvertedMerge(o);
        break;
    case ADD_SPHERETRI: o->OpenSphereTri(f(2), n(3)); break;
    case ADD_ENVIRO:
        o->OpenSphere2(f(2), 32);
        o->InverseOrientation();
        break;
    case ADD_HALFPIPE: {
        const float r = f(2);
        o->Arc1(0.8f * r, r, 2.0f * r, n(3));
        CMatrix m;
        m.Id();
        m.Scaling(1.0f, -1.0f, 1.0f);
        o->Apply(m, m);
        o->Centered();
        o = InvertedMerge(o);
        o->SetRefTexture();
        break;
    }
    case ADD_CONE:
        o->Cone(f(2), f(3), 2 * n(4));
        o->InverseOrientation();
        o->SetRefTexture();
        break;
    case ADD_TORUS:
        o->Tore(f(2), f(3), n(4));
        o->SetRefTexture();
        break;
    default: break;
    }
    return o;
}

// A copy of bank object `slot` at the placement position; the copy keeps
// the bank object's group and face tags.
void AddBankCopy(WOX *s, int slot) {
    CObject3D *bank = Bank_Object[slot];
    if (!bank || !EditTableHasRoom(s, false)) return;
    const CVector pos = AddPosition();
    CObject3D *c = bank->Duplicate2();
    c->SetRefTexture();
    c->Rot.Init(0.0f, 0.0f, 0.0f);
    c->Coo = pos;
    c->Env = 0;
    c->Modified = 1;
    const int i = EditAppendWorld(s, c);
    if (i >= 0) EditMakeCurrent(s, i);
}

EditOutcome Add(EditLine &l) {
    WOX *s = l.scene();
    const std::string text = std::string("ADD ") + l.word(1);
    const int sub = script_getIdstr(text.c_str());
    if (sub < ADD_CUBE || sub > ADD_OBJ4) return EDIT_DONE;
    if (sub >= ADD_OBJ1) {
        AddBankCopy(s, sub - ADD_OBJ1);
        return EDIT_DONE;
    }
    if (!EditTableHasRoom(s, false)) return EDIT_DONE;
    const CVector pos = AddPosition();
    // Counts the builder refuses give an empty mesh, which is made all the
    // same.
    CObject3D *o = BuildShape(sub, l);
    o->Rot.Init(0.0f, 0.0f, 0.0f);
    o->Coo = pos;
    o->Env = kShapes[sub].kind;
    if (sub == ADD_HALFPIPE) o->InverseOrientation();
    if (PGActif[EDIT_PANEL_STYLE] == 1 && kShapes[sub].bevel) {
        o = Bevelled(o);
        if (sub == ADD_HALFPIPE || sub == ADD_CONE || sub == ADD_TORUS) {
            o->Rot.Init(0.0f, 0.0f, 0.0f);
            o->Coo = pos;
            o->Env = 0;
            for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag2 = 0;
        }
    }
    if (sub != ADD_TUNNEL) {
        resetobjecttags(o);
        o->Group = s->SceneID;
    }
    o->Modified = 1;
    const int i = EditAppendWorld(s, o);
    if (i >= 0) EditMakeCurrent(s, i);
    return EDIT_DONE;
}

// --- Model import and banks -----------------------------------------------------

// The import or bank load in progress: its accumulator (also published as
// GT while it lasts), null when none is open.
CGenerator *import_gt = nullptr;

// Ends an import: the accumulator and the model are released.
void CloseImport() {
    delete import_gt;
    import_gt = nullptr;
    GT = nullptr;
    ActualBASIC3D.UndoStuffs();
    ActualBASIC3D.Free();
}

// The text inside the parentheses of word k, empty when there is none.
std::string Inside(EditLine &l, int k) {
    const char *in = str_return_parentheses(l.word(k));
    return in ? std::string(in) : std::string();
}

// Opens a model file into ActualBASIC3D, posed at rest, and starts the
// accumulator. A file that is not there, or not read, leaves the model
// empty and the import starts all the same; a name that is empty or leaves
// the scene's folder opens nothing. An import already open is dropped
// first.
bool OpenModel(const std::string &name) {
    if (import_gt) CloseImport();
    char path[2048];
    const EditModelLookup found = EditModelFind(name.c_str(), path, sizeof(path));
    if (found == EDIT_MODEL_REFUSED) return false;
    ActualBASIC3D.Free();
    ActualBASIC3D.Renderer = &Render;
    if (found == EDIT_MODEL_FOUND) ActualBASIC3D.Load(path);
    ActualBASIC3D.SetFlag(2, 0);
    ActualBASIC3D.SetFlag(0, 0);
    ActualBASIC3D.DoStuffs(0, nullptr);
    ActualBASIC3D.ComputeFrame(-1, 0.0f);
    // The accumulator grows as meshes arrive.
    import_gt = new CGenerator(4096, 4096);
    GT = import_gt;
    return true;
}

// The object of a model mesh with its placement baked in, or null when
// the model has no such mesh.
CObject3D *FetchMesh(const std::string &name, bool clearTextures) {
    if (name.empty()) return nullptr;
    char local[512];
    snprintf(local, sizeof(local), "%s", name.c_str());
    BASIC3D_Mesh *m = ActualBASIC3D.GetMesh(local);
    if (!m || !m->Geometry) return nullptr;
    CObject3D *o = m->Geometry;
    if (clearTextures)
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = o->Faces[f].nT2 = 0;
    CMatrix I;
    I.Id();
    o->Apply(m->Draw, I);
    o->CalculateNormals(-1);
    return o;
}

// The position of the world object at the current index, (0, 0, 0) when
// there is none.
CVector CurrentWorldPosition(WOX *s) {
    const CObject3D *w = EditObject(s, false, s->firstSelectedWorldObject);
    return w ? w->Coo : MakeVector(0.0f, 0.0f, 0.0f);
}

void ImportGet(WOX *s, EditLine &l) {
    if (!import_gt) return;
    const std::string name = Inside(l, 2);
    CObject3D *o = FetchMesh(name, true);
    if (!o) return;
    if (import3d_mergeall == 1) {
        import_gt->Add(o);
        return;
    }
    CObject3D *c = o->Duplicate2();
    if (import3d_added == 1) {
        const CVector pos = CurrentWorldPosition(s);
        const int i = EditAppendAdded(s, c);
        if (i < 0) return;
        snprintf(c->Name, sizeof(c->Name), "WOA %d", i);
        EditDropMorphKeys(c);
        ResetWO(c);
        c->EnvMapping = o->EnvMapping;
        c->Rot.Init(0.0f, 0.0f, 0.0f);
        c->Coo = pos;
        c->Env = 0;
        return;
    }
    const bool first = s->firstSelectedWorldObject < 0 || s->nbObjects == 0;
    CVector offset = MakeVector(0.0f, 0.0f, 0.0f);
    if (!first) offset = CurrentWorldPosition(s);
    const int i = EditAppendWorld(s, c);
    if (i < 0) return;
    if (first) s->firstSelectedWorldObject = 0;
    ResetWO(c);
    naming(c->Name, name.c_str());
    c->EnvMapping = o->EnvMapping;
    c->Rot.Init(0.0f, 0.0f, 0.0f);
    c->Coo = c->Center() + offset;
    c->Centered();
    c->Env = 0;
}

void ImportClose(WOX *s) {
    if (!import_gt) return;
    if (import3d_mergeall == 1) {
        // The merged mesh is made also when no GET added anything.
        CObject3D *m = import_gt->pResObjet();
        if (import3d_added == 1) {
            const CVector pos = CurrentWorldPosition(s);
            if (EditAppendAdded(s, m) >= 0) {
                EditDropMorphKeys(m);
                ResetWO(m);
                m->Rot.Init(0.0f, 0.0f, 0.0f);
                m->Coo = pos;
                m->Env = 0;
            }
        } else {
            const int i = EditAppendWorld(s, m);
            if (i >= 0) {
                ResetWO(m);
                m->Rot.Init(0.0f, 0.0f, 0.0f);
                m->Coo.Init(0.0f, 0.0f, 0.0f);
                m->Env = 0;
                EditMakeCurrent(s, i);
            }
        }
    }
    CloseImport();
}

EditOutcome Import3D(EditLine &l) {
    WOX *s = l.scene();
    if (l.is(1, "OPEN")) {
        if (OpenModel(Inside(l, 2))) import3d_mergeall = import3d_added = 0;
    } else if (l.is(1, "SET")) {
        if (l.is(2, "MERGE")) import3d_mergeall = 1;
        else if (l.is(2, "TO")) import3d_added = 1;
    } else if (l.is(1, "GET")) {
        ImportGet(s, l);
    } else if (l.is(1, "CLOSE")) {
        ImportClose(s);
    }
    return EDIT_DONE;
}

void ReleaseBank(int n) {
    EditReleaseObject(Bank_Object[n]);
    Bank_Object[n] = nullptr;
}

void BankClose() {
    if (!import_gt) return;
    const int n = load_bank_number;
    if (n >= 0 && n < EDIT_BANK_OBJECTS) {
        ReleaseBank(n);
        // The merged mesh goes into the slot also when it is empty.
        CObject3D *m = import_gt->pResObjet();
        m->Centered();
        if (load_bank_top == 1) {
            float low = 10000.0f;
            for (int i = 0; i < m->nVertices; i++)
                if (m->Vertices[i].Stok.y < low) low = m->Vertices[i].Stok.y;
            for (int i = 0; i < m->nVertices; i++) m->Vertices[i].Stok.y -= low;
        }
        Bank_Object[n] = m;
    }
    CloseImport();
}

EditOutcome LoadBankCommand(EditLine &l) {
    if (l.is(2, "OPEN")) {
        int n = -1;
        const std::string number = Inside(l, 1);
        if (sscanf(number.c_str(), "%d", &n) != 1 || n < 0 || n >= EDIT_BANK_OBJECTS) return EDIT_DONE;
        const std::string name = Inside(l, 3);
        if (name.empty() || name.size() >= sizeof(load_bank_name)) return EDIT_DONE;
        load_bank_top = 0;
        load_bank_number = n;
        snprintf(load_bank_name, sizeof(load_bank_name), "%s", name.c_str());
        OpenModel(load_bank_name);
    } else if (l.is(1, "TOP")) {
        load_bank_top = 1;
    } else if (l.is(1, "TEX")) {
        // Accepted: bank meshes keep the texture numbers of the model.
    } else if (l.is(1, "GET")) {
        if (!import_gt) return EDIT_DONE;
        if (CObject3D *o = FetchMesh(Inside(l, 2), false)) import_gt->Add(o);
    } else if (l.is(1, "CLOSE")) {
        BankClose();
    }
    return EDIT_DONE;
}

EditOutcome GetBank(EditLine &l) {
    WOX *s = l.scene();
    int n = -1;
    if (!l.readInt(1, &n) || n < 0 || n >= EDIT_BANK_OBJECTS) return EDIT_DONE;
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    ReleaseBank(n);
    CObject3D *c = o->Duplicate2();
    c->Coo.Init(0.0f, 0.0f, 0.0f);
    c->Rot.Init(0.0f, 0.0f, 0.0f);
    Bank_Object[n] = c;
    return EDIT_DONE;
}

}  // namespace

bool EditImportOpen() { return import_gt != nullptr; }

void EditImportReset() {
    if (import_gt) CloseImport();
    import3d_mergeall = import3d_added = 0;
    load_bank_number = load_bank_top = 0;
    load_bank_name[0] = 0;
}

const EditKeyword EditKeywordsCreation[] = {
    {"ADD", Add},
    {"IMPORT3D", Import3D},
    {"LOADBANK", LoadBankCommand},
    {"GETBANK", GetBank},
    {nullptr, nullptr},
};
