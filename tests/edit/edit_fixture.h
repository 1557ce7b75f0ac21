// The scene of the edit-command tests: the global Scene, emptied before and
// after every test, with the edit globals back at their start values, and
// small meshes to fill it with.
#pragma once

#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "edit/script_command.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

inline void EmptyScene(WOX *s) {
    for (int i = 0; i < EDIT_MAX_OBJECTS; i++) {
        EditReleaseObject(s->objects[i]);
        EditReleaseObject(s->addedObjects[i]);
        s->objects[i] = s->addedObjects[i] = nullptr;
    }
    s->nbObjects = s->nbAddedObjects = 0;
    s->firstSelectedWorldObject = s->secondSelectedWorldObject = -1;
    s->FaceSelectMode = s->VertexSelectMode = 0;
    memset(s->AddedTag, 0, sizeof(s->AddedTag));
    memset(s->WorldSmoothing, 0, sizeof(s->WorldSmoothing));
}

// A closed box of 12 faces named `name`, of the given kind, at x.
inline CObject3D *Box(const char *name, int kind = 1, float x = 0.0f) {
    CObject3D *o = new CObject3D;
    o->Cube2(2.0f, 2.0f, 2.0f);
    snprintf(o->Name, sizeof(o->Name), "%s", name);
    o->Env = kind;
    o->Coo.Init(x, 0.0f, 0.0f);
    o->Modified = 0;
    return o;
}

// n separate triangles in a row, face f at x = f.
inline CObject3D *Strip(int n) {
    CObject3D *o = new CObject3D;
    o->Init(3 * n, n);
    for (int i = 0; i < 3 * n; i++) o->Vertices[i] = CVertex();
    for (int f = 0; f < n; f++) {
        o->Faces[f] = CFace();
        o->Vertices[3 * f].Stok.Init((float)f, 0, 0);
        o->Vertices[3 * f + 1].Stok.Init((float)f + 1, 0, 0);
        o->Vertices[3 * f + 2].Stok.Init((float)f, 1, 0);
        o->Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    snprintf(o->Name, sizeof(o->Name), "STRIP");
    o->Modified = 0;
    return o;
}

// Six times the signed volume of a closed mesh: its sign tells the winding.
inline float SignedVolume(const CObject3D *o) {
    float v = 0.0f;
    for (int f = 0; f < o->nFaces; f++) {
        const CVector &a = o->Vertices[o->Faces[f].i0].Stok;
        const CVector &b = o->Vertices[o->Faces[f].i1].Stok;
        const CVector &c = o->Vertices[o->Faces[f].i2].Stok;
        v += a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    }
    return v;
}

class EditScene : public ::testing::Test {
protected:
    WOX *s = &Scene;
    void SetUp() override {
        EmptyScene(s);
        EditStateReset();
    }
    void TearDown() override {
        EmptyScene(s);
        EditStateReset();
    }
    // Runs one line (a copy: the interpreter changes it in place).
    bool Run(const std::string &line) {
        std::string copy = line;
        return script_command(&copy[0], s);
    }
    int World(CObject3D *o) { return EditAppendWorld(s, o); }
    int Added(CObject3D *o) { return EditAppendAdded(s, o); }
    void ClearMarks() {
        for (int i = 0; i < s->nbObjects; i++) s->objects[i]->Modified = 0;
        for (int i = 0; i < s->nbAddedObjects; i++) s->addedObjects[i]->Modified = 0;
    }
};
