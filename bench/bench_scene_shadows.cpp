// Shadow trees of the scene's lights: building one point light's tree
// (gathering the occluders, grouping their faces into portions, one shadow
// volume per portion) for 1k to 50k occluder faces, beside Embree building
// its acceleration structure over the same triangles (when Embree is
// installed). The link and bounds passes of the loader (CalcLinks, then
// Boxes) for 10 to 1000 objects of 128 faces. Each run checks what it timed.
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"

#include <benchmark/benchmark.h>
#ifdef HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <memory>
#include <vector>

namespace {

// A room holding a light at the origin and one plain occluder object made
// of small boxes (12 faces each) on rings around the light, close enough
// that the largest occluder still lies within the light's reach (twice its
// range of 12).
const float kPitch = 0.4f;  // distance between neighbouring boxes

struct ShadowScene {
    std::unique_ptr<WOX> w{new WOX};
    std::unique_ptr<C3DAPIBASE> api{new C3DAPIBASE};
    explicit ShadowScene(int faces) {
        w->API = api.get();
        CObject3D *room = new CObject3D;
        room->Cube2i(60, 60, 60);
        room->Env = 0;
        CGenerator g;
        const int boxes = faces / 12;
        const int side = 1;
        int made = 0;
        for (int layer = 0; made < boxes; layer++)
            for (int i = -side - layer; i <= side + layer && made < boxes; i++)
                for (int j = -side - layer; j <= side + layer && made < boxes; j++) {
                    if (i > -side - layer && i < side + layer && j > -side - layer && j < side + layer) continue;
                    CObject3D b;
                    b.Cube(0.15f, 0.15f, 0.15f);
                    CMatrix m, n;
                    m.Id();
                    m.Translation(kPitch * i, 0.37f * (layer % 7) - 1.0f, kPitch * j);
                    n.Id();
                    b.Calculate(&m, &n);
                    g.AddCalc(&b);
                    b.Free();
                    made++;
                }
        CObject3D *occ = g.pResObjet();
        occ->Env = 1;
        occ->CalculateNormals(-1);
        w->objects[0] = room;
        w->objects[1] = occ;
        w->nbObjects = 2;
        w->WorldNeighbours[0][0] = 1;
        w->WorldNeighbours[1][0] = 0;
        w->nWorldNeighbours[0] = w->nWorldNeighbours[1] = 1;
        for (int i = 0; i < 2; i++) w->objects[i]->Calculate();
        w->Boxes(-1);
        api->nLights = 1;
        api->lights[0].position.Init(0, 0.2f, 0);
    }
    ~ShadowScene() {
        w->API = nullptr;
        w->ResetWorldObjectsAnd(0);
    }
};

void BM_PointLightTree(benchmark::State &state) {
    ShadowScene s((int)state.range(0));
    int volumes = 0;
    for (auto _ : state) {
        s.w->CalculeBSPLight(0, 1.0f, 1.0f);
        volumes = s.w->LightBSP[0]->Trees.Length;
        benchmark::DoNotOptimize(volumes);
    }
    // The boxes give volumes; the light's own position is lit, and the
    // point straight behind the box at (kPitch, -1, 0), seen from the light,
    // is not.
    const CVector behind = MakeVector(kPitch * 1.5f, 0.2f + (-1.0f - 0.2f) * 1.5f, 0);
    if (volumes == 0 || s.w->LightBSP[0]->Lighted(MakeVector(0, 0.2f, 0)) != 1 ||
        s.w->LightBSP[0]->Lighted(behind) != 0)
        state.SkipWithError("unexpected tree");
    state.counters["faces"] = (double)s.w->objects[1]->nFaces;
    state.counters["volumes"] = volumes;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PointLightTree)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

#ifdef HAVE_EMBREE
void BM_EmbreeBuild(benchmark::State &state) {
    ShadowScene s((int)state.range(0));
    CObject3D *o = s.w->objects[1];
    RTCDevice device = rtcNewDevice(nullptr);
    int hits = 0;
    for (auto _ : state) {
        RTCScene scene = rtcNewScene(device);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float *v = (float *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                    3 * sizeof(float), (size_t)o->nVertices);
        unsigned *ix = (unsigned *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                           3 * sizeof(unsigned), (size_t)o->nFaces);
        for (int i = 0; i < o->nVertices; i++) {
            v[3 * i] = o->Vertices[i].Calc.x;
            v[3 * i + 1] = o->Vertices[i].Calc.y;
            v[3 * i + 2] = o->Vertices[i].Calc.z;
        }
        for (int f = 0; f < o->nFaces; f++) {
            ix[3 * f] = (unsigned)o->Faces[f].i0;
            ix[3 * f + 1] = (unsigned)o->Faces[f].i1;
            ix[3 * f + 2] = (unsigned)o->Faces[f].i2;
        }
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
        RTCBounds b;
        rtcGetSceneBounds(scene, &b);
        hits = b.upper_x > b.lower_x ? 1 : 0;
        rtcReleaseScene(scene);
    }
    rtcReleaseDevice(device);
    if (!hits) state.SkipWithError("empty Embree scene");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EmbreeBuild)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
#endif

// n world objects of 128 faces (subdivided boxes) side by side in rows,
// touching their neighbours, with a light over every tenth.
void BM_LinksAndBoxes(benchmark::State &state) {
    const int n = (int)state.range(0);
    std::unique_ptr<WOX> w(new WOX);
    std::unique_ptr<C3DAPIBASE> api(new C3DAPIBASE);
    w->API = api.get();
    const int row = 32;
    for (int i = 0; i < n; i++) {
        CObject3D *o = new CObject3D;
        o->Grid(4, 4, 8);  // 8 x 8 cells, 128 faces
        o->Coo.Init(4.0f * (i % row), 0, 4.0f * (i / row));
        o->Env = 1;
        w->objects[i] = o;
    }
    w->nbObjects = n;
    for (int i = 0; i < n && api->nLights < 64; i += 10) {
        api->lights[api->nLights].position.Init(4.0f * (i % row), 2, 4.0f * (i / row));
        api->nLights++;
    }
    int links = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; i++) w->objects[i]->Calculate();
        w->CalcLinks();
        w->Boxes(-1);
        links = 0;
        for (int i = 0; i < n; i++) links += w->nWorldNeighbours[i];
    }
    if (n > 1 && links == 0) state.SkipWithError("no links");
    if (w->objects[0]->Lights[0] != 0) state.SkipWithError("light 0 not first for object 0");
    state.counters["links"] = links;
    w->API = nullptr;
    w->ResetWorldObjectsAnd(0);
}
BENCHMARK(BM_LinksAndBoxes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
