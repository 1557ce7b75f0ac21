// libFuzzer target: small meshes of arbitrary positions (any float bits,
// not-a-number and infinities included), texture coordinates, tags and
// lightmap numbers, welded by every weld (each checked against its
// reference form), simplified by the edge-collapse pass and run through
// the accumulator's appends, topology and fills.
#include "mesh/generator.h"
#include "mesh/welding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Hands out the input from front to back. Once it is used up every further byte is 0, so a short
// input still describes a complete mesh and no caller checks the length.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    float Float() {
        // Half of the values come from a small lattice, so that welds find
        // coincident and close vertices; the rest are raw bits.
        const uint8_t mode = Byte();
        // Signed thousandths times 1 to 8, the factor coming from the top three bits of mode: mode
        // 0x21 and byte 10 give 10 * 0.001 * 2 = 0.02.
        if (mode & 1) return (float)(int8_t)Byte() * 0.001f * (float)(1 + (mode >> 5));
        uint32_t bits = 0;
        for (int i = 0; i < 4; i++) bits = bits << 8 | Byte();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
};

// Equal means the same counts, the same positions bit for bit and the same face indices in the
// same order. memcmp lets a not-a-number match itself, which == would refuse, and tells 0 from -0.
// Tags, normals and texture coordinates are not compared.
bool Same(const CObject3D *a, const CObject3D *b) {
    if (a->nVertices != b->nVertices || a->nFaces != b->nFaces) return false;
    for (int i = 0; i < a->nVertices; i++)
        if (memcmp(&a->Vertices[i].Stok, &b->Vertices[i].Stok, sizeof(CVector)) != 0) return false;
    for (int f = 0; f < a->nFaces; f++)
        if (a->Faces[f].i0 != b->Faces[f].i0 || a->Faces[f].i1 != b->Faces[f].i1 || a->Faces[f].i2 != b->Faces[f].i2)
            return false;
    return true;
}

void Release(CObject3D *o) {
    o->Free();
    delete o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    // At least one vertex, since the face indices below are taken modulo nv; no faces at all is a
    // valid case.
    const int nv = 1 + in.Byte() % 48, nf = in.Byte() % 64;
    CObject3D o;
    o.Init(nv, nf);
    for (int i = 0; i < nv; i++) {
        CVertex &v = o.Vertices[i];
        memset((void *)&v, 0, sizeof v);
        v.Stok.Init(in.Float(), in.Float(), in.Float());
        v.Map.Init((float)(in.Byte() % 4) * 0.25f, 0.0f);
    }
    for (int f = 0; f < nf; f++) {
        CFace &F = o.Faces[f];
        memset((void *)&F, 0, sizeof F);
        F.Init(in.Byte() % nv, in.Byte() % nv, in.Byte() % nv);
        F.Tag = in.Byte() % 3;
        F.nL = in.Byte() % 3;
    }
    o.SetFaces();
    o.CalculateNormals(-1);
    const float factor = (float)(in.Byte() % 8) * 50.0f;

    const WeldForm forms[5] = {WeldForm::Linear, WeldForm::LinearNTLV, WeldForm::Simple, WeldForm::Simple_m,
                               WeldForm::Connerie};
    for (WeldForm form : forms) {
        // The reference works on its own copy, taken before the weld runs, so nothing the weld
        // does to o can reach it.
        CObject3D *copy = o.Duplicate2();
        CObject3D *fast = nullptr;
        switch (form) {
        case WeldForm::Linear: fast = o.ConvertLinear(factor); break;
        case WeldForm::LinearNTLV: fast = o.ConvertLinearNTLV(factor); break;
        case WeldForm::Simple: fast = o.ConvertLinearSimple(factor); break;
        case WeldForm::Simple_m: fast = o.ConvertLinearSimple_m(factor * 1e-5f, 0.3f); break;
        case WeldForm::Connerie: fast = ConvertConnerie(&o); break;
        }
        // Has to repeat the scaling in the switch above: Simple_m gets at most 350 * 1e-5 =
        // 0.0035, the other forms the factor as it is.
        const float a = form == WeldForm::Simple_m ? factor * 1e-5f : factor;
        CObject3D *ref = ConvertLinearReference(copy, form, a, 0.3f);
        if (!Same(fast, ref)) abort();
        Release(fast);
        Release(ref);
        Release(copy);
    }

    CObject3D *opt = o.Optimize();
    Release(opt);

    CGenerator gen(4, 4);
    o.Calculate();
    gen.Add(&o);
    gen.AddInverse(&o);
    gen.AddPlanar(&o);
    gen.AddPlanarMod(&o);
    gen.AddMinimized(&o);
    gen.AddMinimizedVerticesIndexing(&o, 0.01f);
    gen.AddConvertingFaceMappingToPerVertexMapping(&o);
    gen.SetFaces();
    gen.SetTopo();
    // The fills below start from faces that all carry tag 0.
    for (int f = 0; f < gen.nFaces; f++) gen.Faces[f].Tag = 0;
    // Without faces there is no face 0 to start from, and nFaces - 1 would be -1.
    if (gen.nFaces > 0) {
        gen.TagCoplanarFacesTopo(0, 0, 1);
        gen.TagCoplanarFaces(gen.nFaces - 1, gen.nFaces - 1, 2);
        gen.TagAllCoplanarFaces(0, 3, 4);
        gen.Tri(MakeVector(0, 0, 0));
    }
    CObject3D *r = gen.pResObjet();
    Release(r);
    o.Free();
    return 0;
}
