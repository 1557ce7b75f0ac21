// What each statement form computes, checked against a reference written from
// the form's meaning: the GLSL translation runs on Mesa (outputs captured by
// transform feedback) and, for the forms that have CPU instructions, the CPU
// translation on the emulator, both over the same chosen vertices (signs,
// zero, halves, large values). A form without CPU instructions appends none.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "shader/emulator.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"
#include "vertex_capture.h"

namespace {

// A plain aggregate with no constructors, so the table below can build values as V4{{x, y, z, w}}.
// The two operators let const references be read and local results be filled by component index.
struct V4 {
    float v[4];
    float &operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

// The inputs of one vertex: A (iDiffuse) any value, B (iSpecular) in (0, 1),
// P (iPos, w = 1) and N (iNorm, three components).
struct In {
    V4 a, b, p, n;
};

using Ref = std::function<V4(const In &)>;

// Takes a plain function pointer, so it accepts lambdas without captures. The float parameter type
// also picks the float overload when a row passes std::floor, std::log2 and the like.
V4 each(const V4 &x, float (*f)(float)) {
    V4 r;
    for (int i = 0; i < 4; i++) r[i] = f(x[i]);
    return r;
}
// The arguments keep their order, which matters for the forms that are not symmetric: the atan2
// row names its lambda's parameters (y, x) because iDiffuse comes first.
V4 each2(const V4 &x, const V4 &y, const std::function<float(float, float)> &f) {
    V4 r;
    for (int i = 0; i < 4; i++) r[i] = f(x[i], y[i]);
    return r;
}
// Forms with a scalar result are compared on four components, so their reference repeats the
// number in each one.
V4 all(float s) { return V4{{s, s, s, s}}; }
// Leaves the fourth component out, so the w = 1 that a position carries does not enter dot
// products or lengths. Use dot4 where w has to count.
float dot3(const V4 &x, const V4 &y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }
float dot4(const V4 &x, const V4 &y) { return dot3(x, y) + x[3] * y[3]; }
V4 cross3(const V4 &x, const V4 &y) {
    return V4{{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0], 0.0f}};
}
float len3(const V4 &x) { return std::sqrt(dot3(x, x)); }
// A NaN fails both comparisons and comes back unchanged, so it still reaches Close as a NaN.
float clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
// Measured from the floor and not from zero: -2.5 gives 0.5, not -0.5.
float frac(float x) { return x - std::floor(x); }
// Differs from rnd_down only on exact halves: -2.5 gives -2 here and -3 there, while 0.55 gives 1
// in both. GLSL leaves the direction for halves to the implementation, so the round form admits
// either.
float rnd_up(float x) { return std::floor(x + 0.5f); }   // halves up
float rnd_down(float x) { return std::ceil(x - 0.5f); }  // halves down
// Needs e0 and e1 to differ, since their distance is the divisor. With the edges 0.2 and 0.7 used
// below, x = 0.45 gives t = 0.5 and a result of 0.5; outside the edges the clamp holds the result
// at 0 or 1.
float smooth(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// What the CPU form of a statement form appends: no instruction, the
// instructions of its meaning, the one instruction of the processor program
// whose own result is given as `machine` (a scalar opcode reads one
// component of its operand), or instructions that compute something else
// (not compared).
enum CpuForm { CPU_NONE, CPU_MEANING, CPU_MACHINE, CPU_OTHER };

// Rows are filled by position, so a row that gives a machine result must write nullptr for alt
// before it. The Mesa run is checked against ref; the emulator run is checked against ref or
// machine, or skipped, depending on cpu.
struct Form {
    const char *statement;  // the right side of "oDiffuse = ..."
    // With 3 or 2 here the remaining components are neither compared nor reported, whatever the
    // target leaves in them.
    int comps;              // components of the result compared
    CpuForm cpu;
    // Must work from the In it is given and nothing else, because it is called once per vertex and
    // its result is compared component by component.
    Ref ref;
    Ref alt = nullptr;      // another admitted result (rounding of halves), or none
    Ref machine = nullptr;  // the CPU instruction's result, with CPU_MACHINE
};

const float kPi = 3.14159265358979f;

// To add a form, append a row whose statement reads only the vertex inputs: the script built
// around it declares no parameters. A CPU_MACHINE row must supply machine, since an empty
// std::function throws when it is called.
const Form kForms[] = {
    {"mul_x2(iDiffuse, iSpecular)", 4, CPU_NONE, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return 2 * x * y; }); }},
    {"mul_x4(iDiffuse, iSpecular)", 4, CPU_NONE, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return 4 * x * y; }); }},
    {"mul_sat(iDiffuse, iSpecular)", 4, CPU_NONE, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return clamp01(x * y); }); }},
    {"mul(iDiffuse, iSpecular)", 4, CPU_NONE, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x * y; }); }},
    {"rcp(iSpecular)", 4, CPU_NONE, [](const In &i) { return all(1.0f / i.b[3]); }},
    {"reciprocal(iDiffuse)", 4, CPU_NONE, [](const In &i) { return all(1.0f / i.a[3]); }},
    {"dot_sat(iPos, iNorm)", 4, CPU_NONE, [](const In &i) { return all(clamp01(dot3(i.p, i.n))); }},
    {"dotbx2(iDiffuse, iSpecular)", 4, CPU_NONE, [](const In &i) {
         // Both operands are expanded from 0..1 to -1..1 before the product, so 0.75 counts as 0.5
         // and 0.5 counts as nothing.
         V4 x = each(i.a, [](float t) { return 2 * (t - 0.5f); }), y = each(i.b, [](float t) { return 2 * (t - 0.5f); });
         return all(dot3(x, y));
     }},
    {"dot4(iDiffuse, iSpecular)", 4, CPU_NONE, [](const In &i) { return all(dot4(i.a, i.b)); }},
    {"dot(iPos, iNorm)", 4, CPU_NONE, [](const In &i) { return all(dot3(i.p, i.n)); }},
    {"frac(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, frac); }},
    {"fract(iPos)", 4, CPU_NONE, [](const In &i) { return each(i.p, frac); }},
    {"refract(iPos, iNorm, 1.5)", 3, CPU_NONE, [](const In &i) {
         const float eta = 1.5f;
         // A negative k means there is no refracted ray. Vertex 2 is such a case: P = (0.1, 0, 0)
         // and N = (0, 0, -1) give d = 0 and k = 1 - 2.25 = -1.25.
         float d = dot3(i.n, i.p), k = 1 - eta * eta * (1 - d * d);
         V4 r = all(0.0f);
         // Without this test the square root of a negative k would make the reference NaN; the
         // result stays zero instead, as GLSL defines it.
         if (k >= 0)
             for (int c = 0; c < 3; c++) r[c] = eta * i.p[c] - (eta * d + std::sqrt(k)) * i.n[c];
         return r;
     }},
    {"mix(iDiffuse, iSpecular, 0.25)", 4, CPU_NONE, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x + (y - x) * 0.25f; }); }},
    {"lerp_sat(iDiffuse, iPos, iSpecular)", 4, CPU_NONE, [](const In &i) {
         V4 r;
         // The clamp comes after the interpolation, not on the inputs. At vertex 0, x is -2.5 +
         // 3.5 * 0.05 = -2.325, which becomes 0.
         for (int c = 0; c < 4; c++) r[c] = clamp01(i.a[c] + (i.p[c] - i.a[c]) * i.b[c]);
         return r;
     }},
    {"smoothstep(0.2, 0.7, iSpecular)", 4, CPU_NONE, [](const In &i) { return each(i.b, [](float x) { return smooth(0.2f, 0.7f, x); }); }},
    {"coord(iDiffuse)", 4, CPU_NONE, [](const In &i) { return i.a; }},
    {"normecarree(iPos)", 4, CPU_NONE, [](const In &i) { return all(dot3(i.p, i.p)); }},
    {"norm(iDiffuse)", 4, CPU_OTHER, [](const In &i) { return all(std::sqrt(dot4(i.a, i.a))); }},
    {"inv(iPos)", 4, CPU_MEANING, [](const In &i) { return all(1.0f / len3(i.p)); }},
    {"lit(iDiffuse)", 4, CPU_OTHER, [](const In &i) { return i.a; }},
    {"bx2(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, [](float x) { return 2 * (x - 0.5f); }); }},
    {"log2(iSpecular)", 4, CPU_MACHINE, [](const In &i) { return each(i.b, std::log2); }, nullptr,
     [](const In &i) { return all(std::log2(std::fabs(i.b[3]))); }},
    {"log(iSpecular)", 4, CPU_NONE, [](const In &i) { return each(i.b, std::log); }},
    {"exp2(iPos)", 4, CPU_MACHINE, [](const In &i) { return each(i.p, std::exp2); }, nullptr,
     [](const In &i) { return all(std::exp2(i.p[3])); }},
    {"exp(iPos)", 4, CPU_NONE, [](const In &i) { return each(i.p, std::exp); }},
    {"abs(iDiffuse)", 4, CPU_MEANING, [](const In &i) { return each(i.a, std::fabs); }},
    {"reflect(iPos, iNorm)", 3, CPU_NONE, [](const In &i) {
         float d = dot3(i.n, i.p);
         V4 r = all(0.0f);
         // For vertex 0, P = (1, 2, 3) and N = (0, 1, 0) give d = 2 and the result (1, -2, 3): the
         // part along N changes sign.
         for (int c = 0; c < 3; c++) r[c] = i.p[c] - 2 * d * i.n[c];
         return r;
     }},
    {"mod(iPos, iSpecular)", 4, CPU_NONE, [](const In &i) { return each2(i.p, i.b, [](float x, float y) { return x - y * std::floor(x / y); }); }},
    {"floor(iDiffuse)", 4, CPU_MACHINE, [](const In &i) { return each(i.a, std::floor); }, nullptr,
     [](const In &i) { return each(i.a, std::trunc); }},
    {"trunc(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, std::trunc); }},
    {"round(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, rnd_up); }, [](const In &i) { return each(i.a, rnd_down); }},
    {"degrees(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, [](float x) { return x * 180.0f / kPi; }); }},
    {"radians(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, [](float x) { return x * kPi / 180.0f; }); }},
    {"rsq(iSpecular)", 4, CPU_MACHINE, [](const In &i) { return each(i.b, [](float x) { return 1.0f / std::sqrt(x); }); },
     nullptr, [](const In &i) { return all(1.0f / std::sqrt(i.b[3])); }},
    {"rsqrt(iSpecular)", 4, CPU_MACHINE, [](const In &i) { return each(i.b, [](float x) { return 1.0f / std::sqrt(x); }); },
     nullptr, [](const In &i) { return all(1.0f / std::sqrt(i.b[3])); }},
    {"sqrt(iSpecular)", 4, CPU_NONE, [](const In &i) { return each(i.b, std::sqrt); }},
    {"atan2(iDiffuse, iSpecular)", 4, CPU_NONE, [](const In &i) { return each2(i.a, i.b, [](float y, float x) { return std::atan2(y, x); }); }},
    {"atan(iDiffuse)", 4, CPU_MACHINE, [](const In &i) { return each(i.a, std::atan); }, nullptr,
     [](const In &i) { return all(std::atan(i.a[0])); }},
    {"tan(iSpecular)", 4, CPU_MACHINE, [](const In &i) { return each(i.b, std::tan); }, nullptr,
     [](const In &i) { return all(std::tan(i.b[0])); }},
    {"asin(iSpecular)", 4, CPU_MACHINE, [](const In &i) { return each(i.b, std::asin); }, nullptr,
     [](const In &i) { return all(std::asin(i.b[0])); }},
    {"acos(iSpecular)", 4, CPU_MACHINE, [](const In &i) { return each(i.b, std::acos); }, nullptr,
     [](const In &i) { return all(std::acos(i.b[0])); }},
    {"sin(iPos)", 4, CPU_MACHINE, [](const In &i) { return each(i.p, std::sin); }, nullptr,
     [](const In &i) { return all(std::sin(i.p[0])); }},
    {"cos(iPos)", 4, CPU_MACHINE, [](const In &i) { return each(i.p, std::cos); }, nullptr,
     [](const In &i) { return all(std::cos(i.p[0])); }},
    {"saturate(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, clamp01); }},
    {"sat(iPos)", 4, CPU_NONE, [](const In &i) { return each(i.p, clamp01); }},
    {"ConvertClipZ(iDiffuse)", 4, CPU_NONE, [](const In &i) { return each(i.a, [](float z) { return 0.5f - 0.5f * z; }); }},
    {"max(iDiffuse, iSpecular)", 4, CPU_MEANING, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x > y ? x : y; }); }},
    {"min(iDiffuse, iSpecular)", 4, CPU_MEANING, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x < y ? x : y; }); }},
    {"equation(iPos, iNorm)", 4, CPU_MACHINE, [](const In &i) { return all(-dot3(i.p, i.n)); }, nullptr,
     [](const In &i) { return V4{{i.p[0], i.p[1], i.p[2], -dot3(i.p, i.n)}}; }},
    {"plane(iPos, iNorm)", 4, CPU_MEANING, [](const In &i) { return all(dot3(i.p, i.n)); }},
    {"pow(iSpecular, iPos)", 4, CPU_NONE, [](const In &i) { return each2(i.b, i.p, [](float x, float y) { return std::pow(x, y); }); }},
    {"sge(iDiffuse, iSpecular)", 4, CPU_MEANING, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x >= y ? 1.0f : 0.0f; }); }},
    {"slt(iDiffuse, iSpecular)", 4, CPU_MEANING, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x < y ? 1.0f : 0.0f; }); }},
    {"cmp(iDiffuse, iSpecular, iPos)", 4, CPU_NONE, [](const In &i) {
         V4 r;
         // Zero takes the second operand. The last component of A at vertex 0 is 0, so that
         // boundary is exercised and a strict comparison would show up as a failure.
         for (int c = 0; c < 4; c++) r[c] = i.a[c] >= 0 ? i.b[c] : i.p[c];
         return r;
     }},
    {"clamp(iDiffuse, -0.5, 0.75)", 4, CPU_NONE, [](const In &i) { return each(i.a, [](float x) { return x < -0.5f ? -0.5f : x > 0.75f ? 0.75f : x; }); }},
    {"normalize(iPos)", 4, CPU_MACHINE, [](const In &i) {
         // The chosen positions all have a length above zero, so the division is defined.
         float l = len3(i.p);
         return V4{{i.p[0] / l, i.p[1] / l, i.p[2] / l, 0.0f}};
     }, nullptr, [](const In &i) {
         float l = len3(i.p);
         // The emulator divides w by the same three-component length, where the reference above
         // has 0. At vertex 6, P = (2, 0, 0) with w = 1 gives a fourth component of 0.5.
         return V4{{i.p[0] / l, i.p[1] / l, i.p[2] / l, i.p[3] / l}};
     }},
    {"ValueToRGB(iSpecular.x)", 4, CPU_NONE, [](const In &i) {
         // Splits a value into a fine part in x and a coarse part in y, in steps of 1/256. For
         // 0.3, 256 * 0.3 = 76.8 gives x = 0.8 and y = 76/256; the RGBToValue form puts them
         // together again as (76 + 0.8) / 256 = 0.3.
         return V4{{frac(256.0f * i.b[0]), std::floor(256.0f * i.b[0]) / 256.0f, 0.0f, 0.0f}};
     }},
    {"RGBToValue(iSpecular)", 4, CPU_NONE, [](const In &i) { return all((256.0f * i.b[1] + i.b[0]) / 256.0f); }},
    {"ScaleToSecondary(iDiffuse)", 2, CPU_NONE, [](const In &i) { return each(i.a, [](float x) { return 0.5f + 0.5f * x; }); }},
    {"tangent(iPos, iNorm)", 4, CPU_MACHINE, [](const In &i) {
         // Two candidates are computed because the first shrinks to zero when P is parallel to N.
         // At vertex 0 they are (-3, 0, 1) and (2, 0, 0).
         V4 t1 = cross3(i.p, i.n), t2 = cross3(V4{{0.0f, -i.p[2], -i.p[1], 0.0f}}, i.n);
         // The longer candidate wins and a tie keeps t1. The result is not normalised: vertex 0
         // returns (-3, 0, 1) as it stands.
         V4 r = len3(t1) < len3(t2) ? t2 : t1;
         r[3] = 0.0f;
         return r;
     }, nullptr, [](const In &i) {
         // The CPU instruction gives a different vector: P with its part along N taken out. For
         // vertex 0, g = 2 and the result is (1, 0, 3), so it cannot be held to the reference
         // above.
         float g = dot3(i.p, i.n);
         return V4{{i.p[0] - i.n[0] * g, i.p[1] - i.n[1] * g, i.p[2] - i.n[2] * g, 0.0f}};
     }},
    {"vec4(iDiffuse.x, iSpecular.y, iPos.z, iNorm.x)", 4, CPU_NONE, [](const In &i) { return V4{{i.a[0], i.b[1], i.p[2], i.n[0]}}; }},
    // The operators.
    {"iDiffuse + iSpecular", 4, CPU_MEANING, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x + y; }); }},
    {"iDiffuse - iSpecular", 4, CPU_MEANING, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x - y; }); }},
    {"iDiffuse * iSpecular", 4, CPU_MEANING, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x * y; }); }},
    {"iDiffuse / iSpecular", 4, CPU_MACHINE, [](const In &i) { return each2(i.a, i.b, [](float x, float y) { return x / y; }); },
     nullptr, [](const In &i) { return each2(i.a, all(i.b[3]), [](float x, float y) { return x / y; }); }},
    {"iPos | iNorm", 4, CPU_MEANING, [](const In &i) { return all(dot3(i.p, i.n)); }},
    {"iPos ^ iNorm", 3, CPU_MEANING, [](const In &i) { return cross3(i.p, i.n); }},
};

// Chosen vertices: A holds signs, zero, halves, values next to halves and
// large values; B stays in (0, 1) for the functions defined there.
Vertices ChosenVertices() {
    // The zero at the end of the first row matters for reciprocal(iDiffuse), which reads the
    // fourth component: its reference there is infinity. The exact halves are what makes the two
    // rounding directions differ.
    static const float a[kVertices][4] = {
        {-2.5f, -1.5f, -0.5f, 0.0f},      {0.5f, 1.5f, 2.5f, 0.55f},     {-0.45f, -0.55f, 0.45f, 1000.25f},
        {-1000.75f, 3.7f, -3.7f, 0.999f}, {-0.001f, 10000.3f, 0.25f, -0.25f}, {7.0f, -7.0f, 0.75f, -0.75f},
        {123.456f, -123.456f, 0.1f, -0.9f}, {1.0f, -1.0f, 2.0f, -2.0f},   {0.3f, -0.3f, 42.5f, -42.5f},
    };
    // Keep each position away from the origin, because the inv and normalize forms divide by its
    // length.
    static const float p[kVertices][3] = {{1, 2, 3},       {-1, 0.5f, -2},       {0.1f, 0, 0},
                                          {0.3f, -0.7f, 0.2f}, {10, -20, 5},     {-0.5f, -0.5f, -0.5f},
                                          {2, 0, 0},       {0, -3, 1},           {0.25f, 0.75f, -1.25f}};
    // These are of about unit length, which the reflect and refract formulas assume of N.
    static const float n[kVertices][3] = {{0, 1, 0},       {0.6f, 0.8f, 0},      {0, 0, -1},
                                          {0.267f, 0.535f, 0.802f}, {-1, 0, 0}, {0.577f, -0.577f, 0.577f},
                                          {0, 0.6f, 0.8f}, {0.8f, 0, -0.6f},     {-0.48f, 0.6f, 0.64f}};
    Vertices v;
    for (int i = 0; i < kVertices; i++) {
        for (int c = 0; c < 4; c++) {
            v.col[4 * i + c] = a[i][c];
            int k = 4 * i + c;
            // Since 7 and 36 share no factor, 36 consecutive k give the 36 different steps in a
            // mixed order. The results run from 0.05 to 0.95; k = 1 gives 0.05 + 0.9 * 7 / 35 =
            // 0.23. Staying above 0 keeps the logarithms, reciprocals and divisions by B finite.
            v.spec[k] = 0.05f + 0.9f * (float)((k * 7) % 36) / 35.0f;
        }
        for (int c = 0; c < 3; c++) {
            v.pos[3 * i + c] = p[i][c];
            v.nrm[3 * i + c] = n[i][c];
        }
    }
    return v;
}

// Rebuilds what the shader sees for vertex i from the packed arrays, so the references and both
// targets work from the same numbers.
In VertexInputs(const Vertices &v, int i) {
    In r;
    for (int c = 0; c < 4; c++) {
        r.a[c] = v.col[4 * i + c];
        r.b[c] = v.spec[4 * i + c];
        // Positions are stored with three components and read in the shader with w = 1. Forms that
        // use all four depend on it: the fourth component of pow(iSpecular, iPos) is B to the
        // power 1.
        r.p[c] = c < 3 ? v.pos[3 * i + c] : 1.0f;
        // The references read only the first three components of N; the 0 fills the fourth for the
        // failure message.
        r.n[c] = c < 3 ? v.nrm[3 * i + c] : 0.0f;
    }
    return r;
}

// The order of the arguments matters, as the tolerance is scaled by the expected value alone.
bool Close(float want, float got) {
    // NaN is unequal to itself, so the difference test at the end would reject a NaN that was
    // expected.
    if (std::isnan(want)) return std::isnan(got);
    // Infinity minus infinity is NaN, so infinities are compared directly, which also requires the
    // same sign.
    if (std::isinf(want)) return got == want;
    // Absolute near zero and relative for large values: the allowance is 0.0002 around 0 and about
    // 2 around 10000. An unexpected NaN fails the comparison.
    return std::fabs(want - got) <= 2e-4f * (1.0f + std::fabs(want));
}

// Compares one target's results with the reference; returns the failures.
void ExpectMeaning(const Form &f, const Vertices &in, const float *out, const char *target) {
    for (int i = 0; i < kVertices; i++) {
        In x = VertexInputs(in, i);
        V4 want = f.ref(x);
        // Without an alternative this repeats the reference, so the second comparison below admits
        // nothing more.
        V4 other = f.alt ? f.alt(x) : want;
        for (int c = 0; c < f.comps; c++) {
            // The stride is four floats per vertex even for forms that compare fewer components.
            float got = out[4 * i + c];
            // The choice between the two results is made per component, so one half may go up and
            // another down in the same vector. A miss does not stop the loop, and the remaining
            // vertices are still reported.
            EXPECT_TRUE(Close(want[c], got) || Close(other[c], got))
                << f.statement << " on " << target << ", vertex " << i << " component " << c << ": expected "
                << want[c] << ", got " << got << " (inputs A " << x.a[c] << ", B " << x.b[c] << ", P " << x.p[c]
                << ", N " << x.n[c] << ")";
        }
    }
}

// The position statement comes first and accounts for the single CPU instruction that the test
// expects of a CPU_NONE form. The form itself is seen only through the diffuse colour.
std::string FormScript(const Form &f) {
    return std::string("[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE SPECULAR TEX0\n[TECHNIQUE]\n[POSITION]\noPos = iPos;\n"
                       "[DIFFUSE]\noDiffuse = ") +
           f.statement + ";\n";
}

class FormSemantics : public GLWindowTest {};

// Each form is translated twice from one script, first to GLSL and then for the CPU target. A
// failed ASSERT ends the test and leaves the later forms unchecked, while a wrong value is only
// recorded.
TEST_F(FormSemantics, EveryFormComputesItsMeaningOnMesaAndTheEmulator) {
    ASSERT_TRUE(PlatformWindowIsOpen());
    const Vertices in = ChosenVertices();
    for (const Form &f : kForms) {
        std::string script = FormScript(f);
        Translated gl(script.c_str());
        ASSERT_EQ(gl.result, 1) << f.statement << ": " << gl->error_text;
        // The string belongs to the caller and is released with free once the assertion that
        // prints it has passed.
        char *vs = gl->get_string_vsh(0);
        ASSERT_NE(vs, nullptr) << f.statement;
        // The parameter list is empty because the script has no [DEFINES] section.
        Captured c = RunOnMesa(vs, gl.vp, {}, in);
        ASSERT_EQ(c.error, "") << f.statement << "\n" << vs;
        free(vs);
        // Packs the captured colours as four floats per vertex, the layout of the emulator's
        // output_colours, so one comparison serves both targets.
        std::vector<float> colours(4 * kVertices);
        for (int i = 0; i < kVertices; i++) {
            const float *d = c.get("gl_FrontColor", i);
            ASSERT_NE(d, nullptr) << f.statement;
            for (int k = 0; k < 4; k++) colours[4 * i + k] = d[k];
        }
        ExpectMeaning(f, in, colours.data(), "Mesa");

        Translated cpu(script.c_str(), 0x47800);
        ASSERT_EQ(cpu.result, 1) << f.statement << ": " << cpu->error_text;
        CEmulatedVertexProgram *p = cpu->cpu_programs[0];
        ASSERT_NE(p, nullptr) << f.statement;
        // These forms are not executed on the emulator, as there is no colour result to hold them
        // to. For CPU_OTHER not even the instruction count is checked.
        if (f.cpu == CPU_NONE || f.cpu == CPU_OTHER) {
            // Only the position's move: the form appends no instruction.
            if (f.cpu == CPU_NONE) {
                // A higher count means the form now appends instructions, and its row then needs
                // another CpuForm.
                EXPECT_EQ(p->instruction_count, 1) << f.statement;
            }
            continue;
        }
        // Exec returns the number of vertices it processed, so anything but kVertices means the
        // program did not run and its outputs must not be read. The null arguments are streams
        // these scripts do not use.
        ASSERT_EQ(p->Exec(kVertices, in.pos, in.nrm, nullptr, nullptr, in.col, in.spec, in.uv0, in.uv1, 4, 0, nullptr,
                          nullptr, 0xE0),
                  kVertices)
            << f.statement;
        if (f.cpu == CPU_MACHINE) {
            // The table is const, so the expected result is exchanged in a copy.
            Form m = f;
            // For floor(iDiffuse) at -2.5, Mesa is held to -3 and the emulator to the truncated
            // -2.
            m.ref = f.machine;
            // An alternative belongs to the form's meaning; left in place it would let the
            // emulator pass with a result other than its own instruction's.
            m.alt = nullptr;
            ExpectMeaning(m, in, p->output_colours, "the emulator");
        } else {
            ExpectMeaning(f, in, p->output_colours, "the emulator");
        }
    }
}

}  // namespace
