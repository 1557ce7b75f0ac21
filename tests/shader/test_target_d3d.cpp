// The Direct3D family forms: the corpus translated to HLSL (Direct3D 10 and
// Direct3D 9) and checked by glslangValidator's HLSL front end, the
// self-contained per-pass texts, the Metal packaging, and exact texts of
// small scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "shader/diagnostics.h"
#include "shader_test_util.h"
#include "tests/glsl_check.h"

using V = std::vector<std::string>;

namespace {

const unsigned kCaps = 0x40000 | 0x2000 | 0x800 | 0x1000;
const unsigned kD3D10 = 0x80000 | 0x2 | kCaps;
const unsigned kD3D9Hlsl = 0x2 | kCaps;  // with MODEL3 in the technique: HLSL
const unsigned kMetal = 0x1000000 | kCaps;



std::string Take(char *s) {
    std::string r = s ? s : "";
    free(s);
    return r;
}

// The effect text without its technique block, which glslang does not read.
// The Direct3D 9 texture and sampler-state declarations become plain
// sampler2D declarations for the same reason.
std::string Compilable(const std::string &effect) {
    std::string out;
    std::istringstream in(effect);
    std::string line;
    bool skip = false;
    while (std::getline(in, line)) {
        std::string t = line.substr(line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                                    : line.find_first_not_of(' '));
        if (t == "technique10 T0" || t == "TECHNIQUE T0") break;
        if (t.rfind("Texture ", 0) == 0) continue;
        if (t.rfind("DWORD ", 0) == 0) line.replace(line.find("DWORD "), 6, "uint ");
        if (t.rfind("sampler s", 0) == 0) {
            out += "sampler2D " + t.substr(8, t.find(' ', 8) - 8) + ";\n";
            skip = true;
            continue;
        }
        if (skip) {
            if (t == "};") skip = false;
            continue;
        }
        out += line + "\n";
    }
    return out;
}

std::string Hlsl(const std::string &text, const char *entry, const char *stage) {
    return RunValidator(text, std::string("-D -V -o /dev/null -e ") + entry + " -S " + stage);
}

std::string Message(Translated &t, const std::string &script) {
    char message[VP_MESSAGE_SIZE];
    std::string copy = script;
    ErrorManagement(t.vp, &copy[0], message);
    return message;
}

// Every corpus script translates in both HLSL forms, with a vertex function
// for each pass and its whole per-pass texts.
TEST(ShaderDirect3D, CorpusTranslatesInTheHlslForms) {
    std::vector<std::string> files = CorpusFiles();
    ASSERT_GE(files.size(), 10u);
    for (const std::string &name : files) {
        std::string script = ReadFile(CorpusDir() + "/" + name);
        for (int form = 0; form < 2; form++) {
            std::string s = form == 0 ? script : WithTechniqueWord(script, " MODEL3", false);
            Translated t(s.c_str(), form == 0 ? kD3D10 : kD3D9Hlsl);
            std::string where = name + (form == 0 ? " (Direct3D 10)" : " (Direct3D 9)");
            ASSERT_EQ(t.result, 1) << where << ": " << Message(t, s);
            ASSERT_TRUE(t->model3) << where;
            EXPECT_EQ(t->dx10, form == 0 ? 1 : 0) << where;
            std::string effect = Take(t->get_string_vsh(0));
            for (int p = 0; p < t->get_pass_count(); p++) {
                std::string vs = "RenderPassVS" + std::to_string(p);
                EXPECT_NE(effect.find(vs + "("), std::string::npos) << where << " " << vs;
                if (form == 0) {
                    EXPECT_NE(Take(t->get_string_mega_vs(p)), "") << where;
                }
            }
        }
    }
}

// The HLSL texts of the statement forms, for a script whose expressions
// keep one width (the language's forms write their operands as they are,
// and HLSL widens no vector by assignment), pass glslangValidator's HLSL
// front end in both forms, whole per-pass texts included.
TEST(ShaderDirect3D, FormTextsPassTheHlslFrontEnd) {
    const std::string script =
        "[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE TEX0\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\nVECTOR light;\n"
        "VECTOR tint;\nTEXTURE base;\n[TECHNIQUE]\n[RENDER_STATE]\nTEXTURE[0] base\n[POSITION]\np = iPos *4 WORLD;\n"
        "n = iNorm *3 WORLD;\nn = normalize(n);\nl = light - p;\nl = normalize(l);\nd.x = dot(n, l);\n"
        "d.y = max(d.x, 0.0);\nd.z = pow(d.y, 2.0);\nd.w = saturate(d.z);\ns = lerp(tint, light, 0.5);\n"
        "m = max(s, tint);\nc = clamp(m, 0.0, 1.0);\nf = frac(c);\nq = c * d.w + f;\noPos = p *4 VIEWPROJ;\n"
        "[DIFFUSE]\noDiffuse = q;\n[MAPPING0]\noTexture0.xy = iTexture0.xy;\n[SHADER]\nt = sample(0, Tex0);\n"
        "k = t * Diffuse;\nk.x = sin(k.x);\nOut = k;\n";
    for (int form = 0; form < 2; form++) {
        std::string s = form == 0 ? script : WithTechniqueWord(script, " MODEL3", false);
        Translated t(s.c_str(), form == 0 ? kD3D10 : kD3D9Hlsl);
        std::string where = form == 0 ? "Direct3D 10" : "Direct3D 9";
        ASSERT_EQ(t.result, 1) << where << ": " << Message(t, s);
        std::string effect = Take(t->get_string_vsh(0));
        std::string text = Compilable(effect);
        EXPECT_EQ(Hlsl(text, "RenderPassVS0", "vert"), "") << where << "\n" << effect;
        EXPECT_EQ(Hlsl(text, "RenderPassPS0", "frag"), "") << where << "\n" << effect;
        if (form == 1) continue;
        std::string mv = Take(t->get_string_mega_vs(0)), mp = Take(t->get_string_mega_ps(0));
        EXPECT_EQ(Hlsl(mv, "RenderPassVS0", "vert"), "") << where << " whole vertex text\n" << mv;
        EXPECT_EQ(Hlsl(mp, "RenderPassPS0", "frag"), "") << where << " whole pixel text\n" << mp;
    }
}

TEST(ShaderDirect3D, CorpusMetalPackagesEveryPass) {
    for (const std::string &name : CorpusFiles()) {
        std::string script = ReadFile(CorpusDir() + "/" + name);
        Translated t(script.c_str(), kMetal);
        ASSERT_EQ(t.result, 1) << name << ": " << Message(t, script);
        std::string text = Take(t->get_string_vsh(0));
        int depth = 0;
        for (char c : text) {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            ASSERT_GE(depth, 0) << name;
        }
        EXPECT_EQ(depth, 0) << name;
        EXPECT_EQ(text.find("technique"), std::string::npos) << name;
        for (int p = 0; p < t->get_pass_count(); p++) {
            std::string entry = "vertex VS_OUTPUT" + std::to_string(p) + " RenderPassVS" + std::to_string(p) + "(";
            EXPECT_NE(text.find(entry), std::string::npos) << name << "\n" << text;
        }
    }
}

TEST(ShaderDirect3D, Direct3D9PassTexts) {
    Translated t("[VERTEXFORMAT]\nXYZ DIFFUSE TEX0 TEX1\n[DEFINES]\nMATRIX WVP;\nVECTOR k;\n[TECHNIQUE] MODEL3\n"
                 "[POSITION]\nr0 = iPos * WVP;\noPos = r0;\n[PASS1]\n[POSITION]\noPos = iPos;\n[DIFFUSE]\n"
                 "oDiffuse = lerp(iDiffuse, k, 0.5);\n[MAPPING1]\noTexture1 = frac(iTexture1 * 2.0);\n",
                 kD3D9Hlsl);
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(Lines(t->hl_vs_body[0]), (V{"VS_OUTPUT0 RenderPassVS0(VS_INPUT i)", "{", "VS_OUTPUT0 o;", "",
                                          "float4 r0;", "", "", "r0 = i.v0 * WVP;", "o.p0 = r0;", "",
                                          "return o;", "}"}));
    EXPECT_EQ(Lines(t->hl_vs_body[1]),
              (V{"VS_OUTPUT1 RenderPassVS1(VS_INPUT i)", "{", "VS_OUTPUT1 o;", "", "float4 r0;",
                 "o.v0 = float4(0.0f,0.0f,0.0f,0.0f);", "o.t1 = float4(0.0f,0.0f,0.0f,0.0f);", "", "",
                 "o.p0 = i.v0;", "o.v0 = lerp( i.v5 , k , 0.5f);", "r0 = i.v8 * 2.0f;",
                 "o.t1 = frac( r0 );", "", "o.v0 = clamp( o.v0, 0.0f, 1.0f);", "return o;", "}"}));
    EXPECT_EQ(Lines(t->hl_vs_output),
              (V{"struct VS_OUTPUT0", "{", "float4 p0 : POSITION;", "};", "", "struct VS_OUTPUT1", "{",
                 "float4 p0 : POSITION;", "float4 v0 : COLOR0;", "float4 t1 : TEXCOORD1;", "};", ""}));
    EXPECT_EQ(Lines(t->hl_vs_input), (V{"struct VS_INPUT", "{", "float4 v0 : POSITION;", "float4 v5 : COLOR0;",
                                        "float2 v7 : TEXCOORD0;", "float2 v8 : TEXCOORD1;", "};"}));
    std::string effect = Take(t->get_string_vsh(0));
    EXPECT_NE(effect.find("TECHNIQUE T0\n{\n  \n  PASS P0\n  {\n    \n"
                          "    VertexShader = compile vs_3_0 RenderPassVS0();\n"),
              std::string::npos)
        << effect;
    EXPECT_EQ(effect.find("PixelShader"), std::string::npos);
    EXPECT_EQ(Take(t->get_string_psh(0)), "");
}

// An HLSL user function: its header, "{", the temporaries it uses, its
// body (with what follows the return, each statement with its ";") and "}",
// with no line between the temporaries and the body.
TEST(ShaderDirect3D, Direct3D9UserFunctionFraming) {
    const struct {
        const char *after;
        V function;
    } rows[] = {
        {"", {"float4 f(float4 a)", "{", "float4 r0;", "r0 = tint * 0.5f;", "return r0;", "}"}},
        {" r0 = tint;\n", {"float4 f(float4 a)", "{", "float4 r0;", "r0 = tint * 0.5f;", "return r0;", "r0 = tint;", "}"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.after);
        std::string script = "[VERTEXFORMAT]\nXYZ\n[DEFINES]\nVECTOR tint;\n[TECHNIQUE] MODEL3\n[FUNCTIONS]\n"
                             "vec4 f(vec4 a)\n{\n r0 = tint * 0.5;\n r0;\n";
        script += r.after;
        script += "};\n[POSITION]\noPos = f(iPos);\n";
        Translated t(script.c_str(), kD3D9Hlsl);
        ASSERT_EQ(t.result, 1);
        V lines = Lines(t->hl_vs_functions[0]);
        ASSERT_GE(lines.size(), r.function.size());
        EXPECT_EQ(V(lines.begin(), lines.begin() + r.function.size()), r.function);
        if (lines.size() > r.function.size()) {
            EXPECT_EQ(lines[r.function.size()], "");
        }
    }
}

TEST(ShaderDirect3D, Direct3D10PixelFunctions) {
    // From [SHADER], with the alpha test as code.
    Translated a("[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nTEXTURE base;\n[TECHNIQUE]\n[RENDER_STATE]\nTEXTURE[0] base\n"
                 "ALPHATEST TRUE\nALPHAFUNC GREATER\nALPHAREF 0x80\n[POSITION]\noPos = iPos;\n[MAPPING0]\n"
                 "oTexture0 = iTexture0;\n[SHADER]\nc = sample(0, Tex0);\nOut = c;\n",
                 kD3D10);
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(Lines(a->hl_ps_body[0]),
              (V{"PS_OUTPUT RenderPassPS0(VS_OUTPUT0 i)", "{", "PS_OUTPUT o;", "", "float4 r0;", "float4 r1;", "",
                 "r1 = base.Sample(smp, i.t0);", "r0 = r1;", "if (r0.a<=0.502f)", "{", "discard;", "}",
                 "o.Out = r0;", "return o;", "}"}));
    // From the texture-stage states (in the stage code's own texts): r0 to r4
    // are declared, used or not.
    Translated g("[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nTEXTURE base;\n[TECHNIQUE]\n[RENDER_STATE]\n"
                 "TEXTURE[0] base\nCOLOROP[0] MODULATE\nCOLORARG1[0] TEXTURE\nCOLORARG2[0] DIFFUSE\n"
                 "ALPHATEST TRUE\n[POSITION]\noPos = iPos;\n[DIFFUSE]\noDiffuse = iPos;\n[MAPPING0]\n"
                 "oTexture0 = iTexture0;\n",
                 kD3D10);
    ASSERT_EQ(g.result, 1);
    V body = Lines(g->hl_ps_body[0]);
    ASSERT_GE(body.size(), 12u);
    EXPECT_EQ(V(body.begin(), body.begin() + 10),
              (V{"PS_OUTPUT RenderPassPS0(VS_OUTPUT0 i)", "{", "PS_OUTPUT o;", "", "float4 r0;", "float4 r1;",
                 "float4 r2;", "float4 r3;", "float4 r4;", ""}));
    EXPECT_NE(std::find(body.begin(), body.end(), "r1 = texture2D(base, gl_TexCoord[0].xy);"), body.end());
    EXPECT_NE(std::find(body.begin(), body.end(), "if (r0.a<0.063f)"), body.end());
    EXPECT_EQ(V(body.end() - 3, body.end()), (V{"o.Out = r0;", "return o;", "}"}));
}

// A pass whose vertex functions write the pixel inputs' statics copies them
// in its generated pixel function too, and declares them once.
TEST(ShaderDirect3D, GeneratedPixelFunctionCopiesTheInputsTheFunctionsUse) {
    Translated g("[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nTEXTURE base;\n[TECHNIQUE]\n[RENDER_STATE]\n"
                 "TEXTURE[0] base\nCOLOROP[0] MODULATE\nCOLORARG1[0] TEXTURE\nCOLORARG2[0] DIFFUSE\n"
                 "[FUNCTIONS]\nvec4 f(vec4 a)\n{\n Tex0 = a;\n a;\n};\n"
                 "[POSITION]\noPos = f(iPos);\n[MAPPING0]\noTexture0 = iTexture0;\n",
                 kD3D10);
    ASSERT_EQ(g.result, 1);
    ASSERT_EQ(g->second_output_used, 1);
    V body = Lines(g->hl_ps_body[0]);
    ASSERT_GE(body.size(), 5u);
    EXPECT_EQ(V(body.begin(), body.begin() + 5),
              (V{"PS_OUTPUT RenderPassPS0(VS_OUTPUT0 i)", "{", "PS_OUTPUT o;", "it0 = i.t0;", ""}));
    V decl = Lines(g->hl_declarations);
    EXPECT_EQ(std::count(decl.begin(), decl.end(), "static float4 it0;"), 1);
}

// The whole pixel text of a pass without fragment constants and textures
// begins with its output structure.
TEST(ShaderDirect3D, WholePixelTextWithoutConstantsOrTextures) {
    Translated t("[VERTEXFORMAT]\nXYZ DIFFUSE\n[TECHNIQUE]\n[POSITION]\noPos = iPos;\n[DIFFUSE]\noDiffuse = iDiffuse;\n"
                 "[SHADER]\nOut = Diffuse;\n",
                 kD3D10);
    ASSERT_EQ(t.result, 1);
    ASSERT_EQ(t->ps_vector_count, 0);
    std::string ps = Take(t->get_string_mega_ps(0));
    EXPECT_EQ(ps.rfind("struct PS_OUTPUT\n{\n", 0), 0u) << ps;
}

TEST(ShaderDirect3D, MetalWrappers) {
    Translated t("[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nMATRIX WVP;\nTEXTURE a;\nTEXTURE b;\n[TECHNIQUE]\n"
                 "[RENDER_STATE]\nTEXTURE[0] a\nTEXTURE[2] b\n[POSITION]\noPos = iPos *4 WVP;\n[MAPPING0]\n"
                 "oTexture0 = iTexture0;\n[SHADER]\nOut = sample(0, Tex0);\n",
                 kMetal);
    ASSERT_EQ(t.result, 1);
    V vs = Lines(t->hl_vs_body[0]);
    ASSERT_GE(vs.size(), 8u);
    EXPECT_EQ(V(vs.begin(), vs.begin() + 7),
              (V{"vertex VS_OUTPUT0 RenderPassVS0(device VS_INPUT *vertex_array[[buffer(0)]],",
                 "                                constant constants_t& constants[[ buffer(1) ]],",
                 "                                unsigned int vid[[ vertex_id ]])",
                 "{", "#define indexed vertex_array[vid]", "#define WVP constants.WVP", ""}));
    EXPECT_NE(std::find(vs.begin(), vs.end(), "o.p0 = WVP * float4(float3(indexed.v0),1.0);"), vs.end());
    EXPECT_EQ(V(vs.end() - 2, vs.end()), (V{"return o;", "}"}));
    V ps = Lines(t->hl_ps_body[0]);
    ASSERT_GE(ps.size(), 6u);
    EXPECT_EQ(V(ps.begin(), ps.begin() + 6),
              (V{"fragment half4 RenderPassPS0(VS_OUTPUT0 pixel[[stage_in]],",
                 "                             texture2d<float> a[[texture(0)]],",
                 "                             texture2d<float> b[[texture(1)]],",
                 "                                sampler s0[[sampler(0)]],",
                 "                                sampler s1[[sampler(1)]])", "{"}));
    EXPECT_NE(std::find(ps.begin(), ps.end(), "o.Out = float4(a.sample(s0, pixel.t0.xy));"), ps.end());
    EXPECT_EQ(V(ps.end() - 2, ps.end()), (V{"return half4(o.Out);", "}"}));
    EXPECT_EQ(Lines(t->hl_vs_input), (V{"typedef struct", "{", "packed_float3 v0;", "packed_float2 v7;", "} VS_INPUT;"}));

    // A fragment matrix constant is assembled from its four rows after the
    // output record.
    Translated m("[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nMATRIX WVP;\nTEXTURE a;\n"
                 "PSMATRIX id = 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;\n[TECHNIQUE]\n[RENDER_STATE]\nTEXTURE[0] a\n"
                 "[POSITION]\noPos = iPos *4 WVP;\n[MAPPING0]\noTexture0 = iTexture0;\n[SHADER]\n"
                 "Out = sample(0, Tex0);\n",
                 kMetal);
    ASSERT_EQ(m.result, 1);
    V mps = Lines(m->hl_ps_body[0]);
    const size_t out = std::find(mps.begin(), mps.end(), "PS_OUTPUT o;") - mps.begin();
    ASSERT_LT(out + 1, mps.size());
    EXPECT_EQ(mps[out + 1], "id=float4x4(idA,idB,idC,idD);");
}

// A Metal pass with user functions on both sides is packed into structures
// whose main() is the program; MORPH gives the vertex entry two arrays, a
// fragment vector a constants buffer, a fragment matrix its four rows, and
// depth output a structure result and the depth member.
TEST(ShaderDirect3D, MetalStructuresForUserFunctions) {
    Translated t("[VERTEXFORMAT]\nXYZ TEX0 MORPH\n[DEFINES]\nMATRIX WVP;\nTEXTURE a;\nTEXTURE b;\nPSVECTOR k;\n"
                 "PSMATRIX m = 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;\n[TECHNIQUE] DEPTH\n[RENDER_STATE]\nTEXTURE[0] a\n"
                 "TEXTURE[1] b\n[FUNCTIONS]\nvec4 f(vec4 x)\n{\n r0 = x * 2.0;\n r0;\n};\n"
                 "[PSFUNCTIONS]\nvec4 g(vec4 x)\n{\n r0 = x * k;\n r0;\n};\n"
                 "[POSITION]\noPos = f(iPos) *4 WVP;\n[MAPPING0]\noTexture0 = iTexture0;\n"
                 "[SHADER]\nc = sample(0, Tex0);\nOut = g(c);\nDepth = 0.5;\n",
                 kMetal);
    ASSERT_EQ(t.result, 1) << Message(t, "");
    V vs = Lines(t->hl_vs_body[0]);
    V ps = Lines(t->hl_ps_body[0]);
    auto has = [](const V &v, const char *line) { return std::find(v.begin(), v.end(), line) != v.end(); };
    for (const char *line :
         {"struct VertexShader0", "constant constants_t &cb;", "#define WVP cb.WVP", "thread VS_INPUT1 &indexed;",
          "thread VS_INPUT2 &indexed2;",
          "VertexShader0(thread VS_INPUT1 &v,thread VS_INPUT2 &v2,constant constants_t& c) :", "indexed(v),",
          "indexed2(v2),", "cb(c)", "VS_OUTPUT0 main()",
          "vertex VS_OUTPUT0 RenderPassVS0(device VS_INPUT1 *vertex_array[[buffer(0)]],",
          "                                device VS_INPUT2 *vertex_array2[[ buffer(1) ]],",
          "                                constant constants_t& constants[[ buffer(2) ]],",
          "VS_INPUT1 vert(vertex_array[vid]);", "VS_INPUT2 vert2(vertex_array2[vid]);",
          "VertexShader0 vs(vert,vert2,constants);", "return vs.main();"})
        EXPECT_TRUE(has(vs, line)) << line;
    for (const char *line :
         {"struct PixelShader0", "thread VS_OUTPUT0 &pixel;", "constant constants_ps& ps;", "texture2d<float> a;",
          "texture2d<float> b;", "#define k ps.k", "sampler s0;", "sampler s1;", "float4x4  m;",
          "PixelShader0(thread VS_OUTPUT0& in,", "constant constants_ps& c,", "thread texture2d<float>& tex0,",
          "thread texture2d<float>& tex1,", "thread sampler& smp0,", "thread sampler& smp1) :", "pixel(in),",
          "ps(c),", "a(tex0),", "b(tex1),", "s0(smp0),", "s1(smp1)", "m=float4x4(mA,mB,mC,mD);", "PS_OUTPUT main()",
          "fragment PS_OUTPUT RenderPassPS0(VS_OUTPUT0 in [[stage_in]],",
          "                             constant constants_ps& constants[[ buffer(0) ]],",
          "                             texture2d<float> a[[texture(0)]],",
          "                             texture2d<float> b[[texture(1)]],",
          "                                sampler texsampler0[[sampler(0)]],",
          "PixelShader0 ps(in,constants,a,b,texsampler0,texsampler1);", "return ps.main();", "o.Depth = 0.5f;"})
        EXPECT_TRUE(has(ps, line)) << line;
    // With depth output the entry returns the structure: no half4 conversion.
    EXPECT_FALSE(has(ps, "return half4(o.Out);"));
}

// The engine's secondary-surface and packing helpers follow the Direct3D
// conventions: y runs downwards, clip depth is already in [0,1].
TEST(ShaderDirect3D, SurfaceConventions) {
    Translated t("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\np = iPos * 1.0;\nq.xy = ScaleToSecondary(p);\n"
                 "q.z = ConvertClipZ(p.z);\nq.w = SecondarySign();\nc = ValueToRGB(p.x);\noPos = q + c;\n",
                 kD3D10);
    ASSERT_EQ(t.result, 1);
    V body = Lines(t->hl_vs_body[0]);
    for (const char *l : {"r1.xy.xy = float2(0.5f,0.5f) + float2(0.5f,-0.5f) * r0.xy;", "r1.z = r0.z;",
                          "r1.w = -1.0;", "r2.y = trunc( 256.0f * r0.x) / 256.0f;"})
        EXPECT_NE(std::find(body.begin(), body.end(), l), body.end()) << l;
}

TEST(ShaderDirect3D, AssemblyEffect) {
    const char *script = "[VERTEXFORMAT]\nXYZ DIFFUSE TEX0\n[DEFINES]\nMATRIX WVP;\nVECTOR tint;\nTEXTURE base;\n"
                         "[TECHNIQUE] MODEL2X\n[PASS0]\n[POSITION]\noPos = iPos *4 WVP;\n[PASS1]\n[RENDER_STATE]\n"
                         "TEXTURE[0] base\n[POSITION]\noPos = iPos *4 WVP;\n[DIFFUSE]\noDiffuse = max(iDiffuse, tint);\n"
                         "[MAPPING0]\noTexture0 = iTexture0;\n[SHADER]\nc = sample(0, Tex0);\nOut = c * Diffuse;\n";
    Translated t(script, kD3D9Hlsl);
    ASSERT_EQ(t.result, 1) << Message(t, script);
    EXPECT_EQ(t->get_pass_count(), 1);
    V lines = Lines(t->output_lines);
    auto at = [&](const std::string &l, size_t from) { return std::find(lines.begin() + from, lines.end(), l) - lines.begin(); };
    size_t p0 = at("PASS P0", 0), p1 = at("PASS P1", 0);
    ASSERT_LT(p1, lines.size());
    // Both passes carry the constant declarations and the stream layout;
    // only the second has a pixel program.
    EXPECT_LT(at("VertexShaderConstant4[0] = <WVP>;", p0), p1);
    EXPECT_EQ(V(lines.begin() + at("VertexShader =", p0), lines.begin() + at("VertexShader =", p0) + 11),
              (V{"VertexShader =", "decl", "{", "float v0[3];", "d3dcolor v5[1];", "float v7[2];", "}", "asm", "{",
                 "vs.2.x", "m4x4 oPos,v0,c0"}));
    EXPECT_EQ(at("PixelShader =", p0), at("PixelShader =", p1));
    size_t vs1 = at("vs.2.x", p1);
    EXPECT_EQ(V(lines.begin() + vs1, lines.begin() + vs1 + 5),
              (V{"vs.2.x", "m4x4 oPos,v0,c0", "max oD0,v5,c4", "mov oT0,v7", "};"}));
    size_t ps = at("ps.2.x", p1);
    ASSERT_LT(ps, lines.size());
    size_t dcl = at("dcl v0", ps);
    EXPECT_EQ(V(lines.begin() + dcl, lines.begin() + dcl + 10),
              (V{"dcl v0", "dcl t0", "", "dcl_2d s0", "", "texld r1,t0,s0", "mul r0,r1,v0", "mov oC0,r0", "};", ""}));
    EXPECT_EQ(V(lines.end() - 3, lines.end()), (V{"}", "}", ""}));

    // Without MODEL2X: vs.1.1 and ps.1.4, no explicit colour output.
    std::string plain = script;
    plain.replace(plain.find(" MODEL2X"), 8, "");
    Translated u(plain.c_str(), kD3D9Hlsl);
    ASSERT_EQ(u.result, 1);
    V ul = Lines(u->output_lines);
    EXPECT_NE(std::find(ul.begin(), ul.end(), "ps.1.4"), ul.end());
    EXPECT_NE(std::find(ul.begin(), ul.end(), "texld r0,t0"), ul.end());
    EXPECT_EQ(std::find(ul.begin(), ul.end(), "mov oC0,r0"), ul.end());

    // A form with no assembly text writes nothing there, and the effect is
    // read: the matrix local, then the product with it.
    Translated f("[VERTEXFORMAT]\nXYZ\n[TECHNIQUE]\n[POSITION]\nM = mat4(iPos, iPos, iPos, iPos);\noPos = iPos * M;\n", kD3D9Hlsl);
    EXPECT_EQ(f.result, 1);
    V fl = Lines(f->output_lines);
    auto vs = std::find(fl.begin(), fl.end(), "vs.1.1");
    ASSERT_NE(vs, fl.end());
    EXPECT_EQ(V(vs + 1, vs + 3), (V{"mul oPos,v0,M", "};"}));
}


// The technique framing operations append exactly their lines, each a full
// line copy, and the assembly effect is framed by them.
TEST(ShaderDirect3D, PassFramingOperations) {
    CVertexProgram &vp = *new CVertexProgram();
    vp.reset();
    vp.header_close();
    EXPECT_EQ(Lines(vp.output_lines), (V{"};", ""}));
    vp.header_open_pass(3);
    EXPECT_EQ(vp.output_lines.Length, 4);
    vp.header_close_psh();
    vp.header_end();
    EXPECT_EQ(Lines(vp.output_lines), (V{"};", "", "PASS P3", "{", "};", "", "}"}));
    // A short line after a long one: the bytes behind its end are zero.
    const Code &last = vp.output_lines.Last->data;
    for (size_t i = 1; i < sizeof last.str; i++) ASSERT_EQ(last.str[i], 0) << i;
    vp.Free();
    delete &vp;
}

// The lines of the vertex program that follow its version line "vs.2.x", up to
// and including its closing "};".
V VertexProgram(Translated &t) {
    V l = Lines(t->output_lines);
    auto vs = std::find(l.begin(), l.end(), "vs.2.x");
    if (vs == l.end()) return {};
    return V(vs + 1, std::find(vs, l.end(), "};") + (std::find(vs, l.end(), "};") == l.end() ? 0 : 1));
}

// Literals are written as the operand translation gives them, and each form
// writes its own instruction: the saturated forms their "_sat" one, dot4
// dp4 and dot_sat dp3_sat, the interpolation its arguments in order.
TEST(ShaderDirect3D, AssemblyLiteralsAndForms) {
    Translated t("[VERTEXFORMAT]\nXYZ DIFFUSE\n[TECHNIQUE] MODEL2X\n[POSITION]\noPos = iPos * 0.5;\n"
                 "[DIFFUSE]\nd = iDiffuse * 2.5;\noDiffuse = d - iDiffuse;\n",
                 kD3D9Hlsl);
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(VertexProgram(t), (V{"mul oPos,v0,0.5f", "mul r0,v5,2.5f", "sub oD0,r0,v5", "};"}));
    Translated f("[VERTEXFORMAT]\nXYZ DIFFUSE\n[TECHNIQUE] MODEL2X\n[POSITION]\na = mul_sat(iPos, iDiffuse);\n"
                 "b = dot4(iPos, a);\nc = lerp_sat(a, b, iPos);\ne = dot_sat(a, c);\noPos = e;\n",
                 kD3D9Hlsl);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(VertexProgram(f),
              (V{"mul_sat r0,v0,v5", "dp4 r1,v0,r0", "lrp_sat r2,r0,r1,v0", "dp3_sat r3,r0,r2", "mov oPos,r3",
                 "};"}));
}

}  // namespace

// The Direct3D forms other than Metal mark their loops as real loops; GLSL
// and Metal write them plain.
TEST(ShaderDirect3D, LoopLinesByForm) {
    const char *script = "[VERTEXFORMAT]\nXYZ\n[TECHNIQUE] MODEL3\n[POSITION]\np = iPos;\nrep(4);\n p = p * 0.5;\n"
                         "endrep;\nk = 0.0;\nwhile (k < 3.0);\n k = k + 1.0;\nendwhile;\noPos = p * k;\n";
    const struct {
        const char *form;
        unsigned flags;
        const char *prefix;
    } forms[] = {{"glsl", 0x43801, ""}, {"direct3d 9", kD3D9Hlsl, "[loop] "}, {"direct3d 10", kD3D10, "[loop] "},
                 {"metal", kMetal, ""}};
    for (const auto &f : forms) {
        Translated t(script, f.flags);
        ASSERT_EQ(t.result, 1) << f.form << Message(t, script);
        V lines = Lines(f.flags == 0x43801 ? t->vs_body[0] : t->hl_vs_body[0]);
        std::string p = f.prefix;
        EXPECT_NE(std::find(lines.begin(), lines.end(), p + "for (int a0=0;a0<4;a0++)"), lines.end()) << f.form;
        bool loop = std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.rfind(p + "while (", 0) == 0 && l.find("<") != std::string::npos;
        });
        EXPECT_TRUE(loop) << f.form;
        if (p.empty()) {
            for (const std::string &l : lines) EXPECT_EQ(l.find("[loop]"), std::string::npos) << f.form << l;
        }
    }
}
