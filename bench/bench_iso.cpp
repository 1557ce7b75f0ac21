// The marching-tetrahedra core on a sampled sphere (64^3 and 128^3 cubes),
// beside VTK's vtkMarchingCubes on the same grid when VTK is installed
// (the time per cube is the figure to compare), and plant generation per
// variant (cylinder and metaball bodies, full and light).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "procedural/iso_field.h"
#include "procedural/random_manager.h"
#include "scene/vegetal.h"

#ifdef ENGINE_HAVE_VTK
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#endif

namespace {

// Times the extraction of a surface from a sampled sphere, and the growing of plants. The functor
// is positive inside the sphere, zero on its surface and negative outside, and both marching
// benchmarks take their samples from it over the unit cube. Sampling comes before the timed loops,
// so they measure extraction alone. Every loop also checks its face count, so an empty result is
// reported as an error instead of a fast time.
struct Sphere {
    float operator()(const CVector &p) const {
        const CVector d = p - MakeVector(0.5f, 0.5f, 0.5f);
        return 0.16f - DotProduct(d, d);  // radius 0.4 in the unit cube
    }
};

void BM_IsoMarchSphere(benchmark::State &state) {
    const int n = (int)state.range(0);
    CIsoFunctionSurface<Sphere> s{Sphere{}};
    s.S.Level = 0.0f;
    s.S.Step = 1.0f / (float)n;
    s.Cubes = n;
    // Fills the grid once; each March below works from these same samples.
    s.Sample();
    for (auto _ : state) {
        if (!s.March() || s.S.NbFaces < 8 * n) state.SkipWithError("no surface");
        benchmark::DoNotOptimize(s.S.NbFaces);
    }
    state.counters["faces"] = s.S.NbFaces;
    // Scaling by the iterations gives cubes per second, and the inversion turns that into seconds
    // per cube. For n = 64 there are 262,144 cubes, so 10 ms per pass would show as about 38 ns.
    state.counters["per_cube"] =
        benchmark::Counter((double)n * n * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IsoMarchSphere)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

#ifdef ENGINE_HAVE_VTK
void BM_VtkMarchingCubesSphere(benchmark::State &state) {
    // A row of n cubes has n + 1 corners, so 64 cubes need 65 samples along each axis.
    const int n = (int)state.range(0), b = n + 1;
    vtkNew<vtkImageData> image;
    image->SetDimensions(b, b, b);
    image->SetSpacing(1.0 / n, 1.0 / n, 1.0 / n);
    vtkNew<vtkFloatArray> values;
    values->SetNumberOfTuples((vtkIdType)b * b * b);
    Sphere f;
    for (int k = 0; k < b; k++)
        for (int j = 0; j < b; j++)
            for (int i = 0; i < b; i++)
                values->SetValue(i + (vtkIdType)b * (j + (vtkIdType)b * k),
                                 f(MakeVector((float)i / n, (float)j / n, (float)k / n)));
    image->GetPointData()->SetScalars(values);
    vtkIdType triangles = 0;
    for (auto _ : state) {
        // A VTK filter does not run again while its input and settings are unchanged, so a filter
        // kept across iterations would be timed doing nothing.
        vtkNew<vtkMarchingCubes> mc;
        mc->SetInputData(image);
        mc->SetValue(0, 0.0);
        mc->ComputeNormalsOff();
        mc->ComputeGradientsOff();
        mc->ComputeScalarsOff();
        mc->Update();
        triangles = mc->GetOutput()->GetNumberOfPolys();
        if (triangles < 4 * n) state.SkipWithError("no surface");
    }
    state.counters["faces"] = (double)triangles;
    state.counters["per_cube"] =
        benchmark::Counter((double)n * n * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VtkMarchingCubesSphere)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
#endif

// Arguments: body (0 cylinders, 1 metaballs), variant (0 full, 1 light).
void BM_PlantGeneration(benchmark::State &state) {
    CVegetalParams p;
    p.Levels = 4;
    p.Param1 = 1.0f;
    p.LengthFactor = 0.6f;
    p.RadiusFactor = 0.07f;
    p.BranchFactor = 0.7f;
    p.LeafSize = 0.3f;
    p.Sides = 12;
    p.Angle = 40;
    p.StartFraction = 0.3f;
    p.Random = &hazard;
    p.LeafLevel = 4;
    int faces = 0;
    for (auto _ : state) {
        CVegetal v;
        v.UseMetaballs = (int)state.range(0);
        v.gen(&p, 3.0f, 0, (int)state.range(1));
        // Read before clean, which ends the plant's life inside the timed loop, so the figure
        // covers freeing as well as generation.
        faces = v.TotalFaces;
        if (faces <= 0) state.SkipWithError("no plant");
        v.clean();
    }
    state.counters["faces"] = faces;
}
BENCHMARK(BM_PlantGeneration)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace
