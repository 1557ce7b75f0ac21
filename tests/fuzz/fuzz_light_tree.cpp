// libFuzzer target: the stored form of light trees as outside input. A load
// either fails and leaves the object as it was, or gives trees that every
// query walks safely; a loaded object stores back to a form that loads and
// stores again to the same bytes. Small trees also go through the face
// cutting and the sorting of a light pass.
#include "core/datacontainer.h"
#include "spatial/bsp_light.h"
#include "spatial/triangles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<char> Stored(CBSPLight &light) {
    CDataContainer c;
    if (!light.SaveBsp(&c)) return {};
    const unsigned n = c.getLength();
    const char *p = c.getData();
    return std::vector<char>(p, p + n);
}

int Nodes(CBSPLightNode *root) {
    int n = 0;
    std::vector<CBSPLightNode *> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        CBSPLightNode *x = stack.back();
        stack.pop_back();
        n++;
        if (x->Front) stack.push_back(x->Front);
        if (x->Back) stack.push_back(x->Back);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CBSPLight light;
    // One tree already there, which a failed load must leave alone.
    CList<CTriangles> groups;
    CTriangles *g = groups.InsertLast();
    g->Normal = MakeVector(0, 1, 0);
    g->Point = MakeVector(0, 0, 0);
    CTriangle t;
    t.P0 = MakeVector(0, 0, 0);
    t.P1 = MakeVector(1, 0, 0);
    t.P2 = MakeVector(0, 0, 1);
    g->Triangles.Add(t);
    light.Add(&groups, MakeVector(0, 0, 0));

    CDataReader reader;
    reader.get((const char *)data, (int)size);
    const bool loaded = light.LoadBsp(&reader);
    if (!loaded && light.Trees.Length != 1) abort();

    const CVector points[] = {MakeVector(0, 0, 0), MakeVector(1, -2, 3), MakeVector(-5, 0.5f, 7),
                              MakeVector(100, 100, -100), MakeVector(1e-6f, -1e-6f, 0)};
    for (const CVector &p : points) light.Lighted(p);
    CObject3D box;
    box.Cube(2, 2, 2);
    for (CBSPLightNode **root = light.Trees.GetFirst(); root; root = light.Trees.GetNext()) {
        CBSPLightNode *r = *root;
        for (const CVector &p : points) {
            CBSPLight::RootLight(r, p);
            CBSPLight::RootShadow(r, p);
            CBSPLight::RootExtShadowVolume(r, p);
        }
        __RootShadow(r, points[1], points[2]);
        __RootShadow(r, points[0], points[3]);
        CBSPLight::RootShadowedQuad(r, points[0], MakeVector(1, 0, 0), MakeVector(1, 1, 0), MakeVector(0, 1, 0));
        CBSPLight worker;
        worker.TestIfShadows(&box, r, points[0]);
        if (Nodes(r) <= 64) {
            // A pass on a small mesh: distinct planes, cut, sort, rebuild.
            box.Calculate();
            for (int i = 0; i < box.nFaces; i++) box.Faces[i].Tag = 1;
            CObject3D *res = worker.RootApply(r, &box, 1, MakeVector(0, 10, 0));
            res->Free();
            delete res;
        }
    }
    box.Free();

    if (loaded) {
        const std::vector<char> first = Stored(light);
        CBSPLight again;
        CDataReader r2;
        r2.get(first.data(), (int)first.size());
        if (!first.empty() && !again.LoadBsp(&r2)) abort();
        if (!first.empty() && Stored(again) != first) abort();
    }
    return 0;
}
