// Vertex program headers called directly for the ARB form and the GLSL form,
// and the user-function first lines recorded in the joined HLSL effect text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "shader/diagnostics.h"
#include "shader_test_util.h"

using V = std::vector<std::string>;

namespace {

// Format and section words of the vertex header.
enum : unsigned {
    // The format word and the section word are separate arguments of header_open_vsh and reuse the
    // same values: 0x4 is XYZ in one and S_POSITION in the other. A bit therefore has a meaning
    // only in its own argument. The S_MAP values are not evenly spaced either, since S_MAP4 is
    // 0x400 and S_MAP5 is 0x100000, so they can't be computed by shifting S_MAP0.
    XYZ = 0x4, NORMAL = 0x8, DIFFUSE = 0x10, SPECULAR = 0x20, TEX0 = 0x40, TEX1 = 0x80, TEX2 = 0x100,
    BLEND = 0x8000, MORPH = 0x20000,
    S_POSITION = 0x4, S_DIFFUSE = 0x10, S_SPECULAR = 0x20, S_MAP0 = 0x40, S_MAP1 = 0x80, S_MAP4 = 0x400,
    S_MAP5 = 0x100000, S_MAP7 = 0x400000,
};

// A fresh OpenGL translator; `high_level` chooses GLSL over ARB.
struct OpenGLHeader {
    CVertexProgram vp;
    // The form is set by hand after reset, with no script translated, so a test can call
    // header_open_vsh alone. The order matters, as a reset after these lines could undo them. With
    // api at 1, model2x alone separates the two OpenGL forms here.
    explicit OpenGLHeader(bool high_level) {
        vp.reset();
        vp.api = 1;
        vp.metal = 0;
        vp.dx10 = 0;
        vp.model3 = 0;
        vp.model2x = high_level ? 1 : 0;
    }
    ~OpenGLHeader() { vp.Free(); }
};

// Blank lines are kept, so an element's index is its zero-based line number in the text, which the
// function line test relies on. A final newline adds no element: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> TextLines(const std::string &text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) r.push_back(l);
    return r;
}

// Only leading spaces go; tabs and trailing spaces stay. A string that is empty or all spaces is
// answered with "" first, because substr would throw on npos.
std::string Trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b);
}

}  // namespace

TEST(ShaderHeaders, ArbVertexHeaderLines) {
    // These three lines close the header in each case, even when nothing is declared: for the row
    // with both words 0 the whole text is "", "", "ADDRESS A0", "".
    const V tail = {"", "ADDRESS A0", ""};
    struct Case {
        // The format bits decide the ATTRIB lines and the section bits the OUTPUT lines,
        // independently of each other: the third row declares iPos but no oPos. S_MAP5 and S_MAP7
        // in the second row add no output, while S_MAP1 and S_MAP4 do.
        unsigned format, sections;
        // Attribute numbers are fixed per input and don't follow the declaration order: iWIndices,
        // with number 6, comes before iNorm, with number 2. Both lists are compared in order.
        V attributes, outputs;
    } cases[] = {
        {XYZ | NORMAL | TEX0, S_POSITION | S_MAP0,
         {"ATTRIB iPos = vertex.attrib[0]", "ATTRIB iNorm = vertex.attrib[2]", "ATTRIB iTexture0 = vertex.attrib[8]"},
         {"OUTPUT oPos = result.position", "OUTPUT oTexture0 = result.texcoord[0]"}},
        // Every attribute, in declaration order; the colour output is the
        // primary one when a specular output follows.
        {XYZ | BLEND | NORMAL | DIFFUSE | SPECULAR | TEX0 | TEX1 | TEX2,
         S_POSITION | S_DIFFUSE | S_SPECULAR | S_MAP1 | S_MAP4 | S_MAP5 | S_MAP7,
         {"ATTRIB iPos = vertex.attrib[0]", "ATTRIB iWeights = vertex.attrib[1]",
          "ATTRIB iWIndices = vertex.attrib[6]", "ATTRIB iNorm = vertex.attrib[2]",
          "ATTRIB iDiffuse = vertex.attrib[3]", "ATTRIB iSpecular = vertex.attrib[4]",
          "ATTRIB iTexture0 = vertex.attrib[8]", "ATTRIB iTexture1 = vertex.attrib[9]",
          "ATTRIB iTexture2 = vertex.attrib[10]"},
         {"OUTPUT oPos = result.position", "OUTPUT oDiffuse = result.color.primary",
          "OUTPUT oSpecular = result.color.secondary", "OUTPUT oTexture1 = result.texcoord[1]",
          "OUTPUT oTexture4 = result.texcoord[4]"}},
        {XYZ | DIFFUSE, S_DIFFUSE, {"ATTRIB iPos = vertex.attrib[0]", "ATTRIB iDiffuse = vertex.attrib[3]"},
         {"OUTPUT oDiffuse = result.color"}},
        // MORPH declares its fixed set whatever the other bits say.
        {MORPH | XYZ | DIFFUSE | TEX1, S_POSITION | S_SPECULAR,
         {"ATTRIB iPos = vertex.attrib[0]", "ATTRIB iPos2 = vertex.attrib[1]", "ATTRIB iNorm = vertex.attrib[2]",
          "ATTRIB iNorm2 = vertex.attrib[3]", "ATTRIB iTexture0 = vertex.attrib[8]"},
         {"OUTPUT oPos = result.position", "OUTPUT oSpecular = result.color.secondary"}},
        {0, 0, {}, {}},
    };
    for (const Case &c : cases) {
        // A new translator for each row keeps the lines of one case out of the next.
        OpenGLHeader h(false);
        int pairs = h.vp.input_register_count;
        // A nonzero start value makes the later check for 0 prove that the header resets it.
        h.vp.registerHighWater = 7;
        // Pass 2 is used because a header written to the first list by mistake would go unnoticed
        // with pass 0.
        h.vp.header_open_vsh(2, c.format | 1, c.sections);
        // The expected text is put together as attributes, one blank line, outputs, then the tail.
        // The blank line is there even if either list is empty.
        V want = c.attributes;
        want.push_back("");
        want.insert(want.end(), c.outputs.begin(), c.outputs.end());
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(Lines(h.vp.vs_body[2]), want) << std::hex << c.format << " " << c.sections;
        // Only the given pass's list is written; the maps stay.
        for (int p = 0; p < VP_MAX_PROGRAMS; p++) {
            if (p != 2) {
                EXPECT_EQ(h.vp.vs_body[p].Length, 0) << p;
            }
        }
        EXPECT_EQ(h.vp.output_lines.Length, 0);
        EXPECT_EQ(h.vp.input_register_count, pairs);
        EXPECT_EQ(h.vp.registerHighWater, 0);
        // The whole format word is stored, including the low bit that no declaration line
        // reflects.
        EXPECT_EQ(h.vp.header_format, c.format | 1);
    }

    // Out-of-range passes write nothing.
    OpenGLHeader h(false);
    // -1 and VP_MAX_PROGRAMS are the nearest values on either side of the valid range 0 to
    // VP_MAX_PROGRAMS - 1. The format and section words would produce lines for a valid pass, so
    // empty lists show that the pass number was rejected.
    h.vp.header_open_vsh(-1, XYZ | 1, S_POSITION);
    h.vp.header_open_vsh(VP_MAX_PROGRAMS, XYZ | 1, S_POSITION);
    for (int p = 0; p < VP_MAX_PROGRAMS; p++) EXPECT_EQ(h.vp.vs_body[p].Length, 0);
}

TEST(ShaderHeaders, GlslVertexHeaderWritesNothing) {
    OpenGLHeader h(true);
    // This pair is planted so that the test can see whether the header rebinds iPos, as several of
    // the Direct3D and Metal headers do. The casts are needed because the parameters are not
    // const.
    h.vp.new_input_register((char *)"iPos", (char *)"VertexPosition");
    // Counted after the planted pair, so inputs - 1 is its index further down.
    int inputs = h.vp.input_register_count;
    int outputs = h.vp.output_register_count;
    h.vp.registerHighWater = 5;
    // Many format and section bits are set, so that a header which did write declarations would
    // have something to write.
    h.vp.header_open_vsh(0, XYZ | NORMAL | DIFFUSE | SPECULAR | TEX0 | 1, S_POSITION | S_DIFFUSE | S_SPECULAR);
    for (int p = 0; p < VP_MAX_PROGRAMS; p++) EXPECT_EQ(h.vp.vs_body[p].Length, 0);
    EXPECT_EQ(h.vp.output_lines.Length, 0);
    EXPECT_EQ(h.vp.vs_uniforms.Length, 0);
    EXPECT_EQ(h.vp.hl_declarations.Length, 0);
    EXPECT_EQ(h.vp.hl_vs_input.Length, 0);
    // An assertion that stops the test, because the next two lines index the table with this
    // count.
    ASSERT_EQ(h.vp.input_register_count, inputs);
    EXPECT_STREQ(h.vp.input_registers[inputs - 1].name, "iPos");
    EXPECT_STREQ(h.vp.input_registers[inputs - 1].translation, "VertexPosition");
    EXPECT_EQ(h.vp.output_register_count, outputs);
    // The call is not without effect: like the ARB form it clears registerHighWater and stores the
    // format word.
    EXPECT_EQ(h.vp.registerHighWater, 0);
    EXPECT_EQ(h.vp.header_format, XYZ | NORMAL | DIFFUSE | SPECULAR | TEX0 | 1u);
}

TEST(ShaderHeaders, EffectFunctionLinesAreAbsolute) {
    // Pass 0 has two vertex functions and one pixel function, and pass 1 has one more vertex
    // function. If the numbers were counted per pass or per function list, lift and twice would
    // get the same one. A function's last bare expression, here r0, is its return value.
    const char *script =
        "[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nMATRIX WVP;\nTEXTURE base;\n[TECHNIQUE] MODEL3\n"
        "[PASS0]\n[FUNCTIONS]\nvec4 lift(vec4 a)\n{\n r0 = a * 2.0;\n r0;\n};\nvec4 drop(vec4 b)\n{\n"
        " r0 = b * 0.5;\n r0;\n};\n"
        "[POSITION]\noPos = lift(iPos) * WVP;\n[MAPPING0]\noTexture0 = drop(iPos);\n"
        "[PSFUNCTIONS]\nvec4 shade(vec4 c)\n{\n r0 = c * 0.25;\n r0;\n};\n"
        "[RENDER_STATE]\nTEXTURE[0] base\n[SHADER]\nc = sample(0, Tex0);\nOut = shade(c);\n"
        "[PASS1]\n[FUNCTIONS]\nvec4 twice(vec4 a)\n{\n r0 = a + a;\n r0;\n};\n"
        "[POSITION]\noPos = twice(iPos) * WVP;\n";
    // These flags give the Direct3D 9 form, and MODEL3 in the script turns it into HLSL rather
    // than assembly.
    Translated t(script, 0x2 | 0x40000 | 0x2000 | 0x800 | 0x1000);
    if (t.result != 1) {
        char message[VP_MESSAGE_SIZE];
        std::string copy = script;
        ErrorManagement(t.vp, &copy[0], message);
        // FAIL leaves the test, so the function tables are not read after a failed translation.
        FAIL() << message;
    }
    ASSERT_EQ(t->get_pass_count(), 2);
    // The counts are indexed by pass, but the header and line tables below by function first and
    // pass second: [1][0] is drop, the second function of pass 0, and [0][1] is twice, the first
    // of pass 1.
    ASSERT_EQ(t->vs_functions_in_pass[0], 2);
    ASSERT_EQ(t->ps_functions_in_pass[0], 1);
    ASSERT_EQ(t->vs_functions_in_pass[1], 1);

    // The string is the caller's to free, so it is copied before the buffer goes. The line numbers
    // are read only after this call has built the text.
    char *text = t->get_string_vsh(0);
    std::string first = text;
    free(text);
    V lines = TextLines(first);

    // The line is copied as a value, which lets the end of the test compare the tables with what
    // they held before the second call. The header stays a pointer into the translator.
    struct Function {
        const char *header;
        int line;
    } functions[] = {
        {t->vs_function_headers[0][0], t->vs_function_first_line[0][0]},
        {t->vs_function_headers[1][0], t->vs_function_first_line[1][0]},
        {t->ps_function_headers[0][0], t->ps_function_first_line[0][0]},
        {t->vs_function_headers[0][1], t->vs_function_first_line[0][1]},
    };
    // The recorded header names the function; the effect line holds its
    // HLSL prototype.
    const char *names[] = {"lift(", "drop(", "shade(", "twice("};
    const char *prototypes[] = {"float4 lift(float4 a)", "float4 drop(float4 b)", "float4 shade(float4 c)",
                                "float4 twice(float4 a)"};
    for (int i = 0; i < 4; i++) {
        // Both bounds must hold before the number is used as an index. The cast keeps the
        // comparison signed.
        ASSERT_GE(functions[i].line, 0) << names[i];
        ASSERT_LT(functions[i].line, (int)lines.size()) << names[i];
        EXPECT_NE(std::string(functions[i].header).find(names[i]), std::string::npos) << functions[i].header;
        // The whole line has to match once its indent is removed. A number too high by one would
        // land on the function's opening brace and fail.
        EXPECT_EQ(Trimmed(lines[functions[i].line]), prototypes[i]);
    }

    // A second call builds the same text and leaves the numbers alone.
    text = t->get_string_vsh(1);
    // The pass argument doesn't select a part here: asking for pass 1 gives the same joined effect
    // as pass 0.
    EXPECT_EQ(first, text);
    free(text);
    // If each call added an offset to the stored numbers, they would be right after the first call
    // and wrong after this one.
    EXPECT_EQ(t->vs_function_first_line[0][0], functions[0].line);
    EXPECT_EQ(t->vs_function_first_line[1][0], functions[1].line);
    EXPECT_EQ(t->ps_function_first_line[0][0], functions[2].line);
    EXPECT_EQ(t->vs_function_first_line[0][1], functions[3].line);
}

namespace {

// A Direct3D or Metal translator with two declaration slots: the matrix
// "WVP" in slot 0 and the valued vector "tint" in slot 4.
struct EffectHeader {
    CVertexProgram vp;
    // The four switches are set independently, and a row may combine them: the Metal rows also set
    // dx10 and model3. As in OpenGLHeader, they come after reset.
    EffectHeader(bool model3, bool high_level, bool dx10, bool metal) {
        vp.reset();
        vp.api = 0;
        vp.model3 = model3 ? 1 : 0;
        vp.model2x = high_level ? 1 : 0;
        vp.dx10 = dx10 ? 1 : 0;
        vp.metal = metal ? 1 : 0;
        // The slot number is also the constant register: the matrix takes registers 0 to 3 from
        // slot 0, so the next constant goes in slot 4. Slots 1 to 3 are left without a name. The
        // strings are heap copies, not literals.
        vp.constant_names[0] = strdup("WVP");
        vp.constant_kinds[0] = 1;
        vp.constant_names[4] = strdup("tint");
        vp.constant_kinds[4] = 2;
        // Having a value changes how a constant is written: the assembly effect gives WVP as a
        // reference, "<WVP>", but tint with its numbers, "{ 1,2,3,4 }".
        vp.constant_values[4] = strdup("1,2,3,4");
        // One past the highest slot in use, not the number of constants, which is two. A smaller
        // count would leave tint outside the range.
        vp.constant_slots = 5;
        vp.texture_names[0] = strdup("base");
        vp.texture_count = 1;
        // A marker for the map checks. Forms that rebind the inputs replace the whole map, so
        // their expected lists have no "Address=a0"; forms that keep it must still show this pair.
        vp.new_input_register((char *)"Address", (char *)"a0");
    }
    ~EffectHeader() { vp.Free(); }
    // Flattens the map to "name=translation" strings in table order, such as "iPos=i.v0", so one
    // comparison covers names, translations, order and count.
    V map() const {
        V r;
        for (int i = 0; i < vp.input_register_count; i++)
            r.push_back(std::string(vp.input_registers[i].name) + "=" + vp.input_registers[i].translation);
        return r;
    }
};

// Further format bits. In the assembly rows DCL replaces the stream declarations before "asm" with
// dcl_ lines after the version line. TEX3 continues the series after TEX2, 0x100.
const unsigned DCL = 0x10000, TEX3 = 0x200;

}  // namespace

// The non-GLSL vertex headers: the Direct3D assembly effect with its stream
// or dcl declarations, HLSL and Metal with their input structures, and the
// input names each of them rebinds.
TEST(ShaderHeaders, EffectVertexHeaders) {
    // The lines shared by the assembly rows. The bracketed number is the constant's slot, and the
    // digit before it is 4 for a matrix and 1 for a vector.
    const V asm_head = {"", "VertexShaderConstant4[0] = <WVP>;", "VertexShaderConstant1[4] = { 1,2,3,4 };", "",
                        "VertexShader =", "decl", "{"};
    struct Row {
        const char *what;
        // In the order of the EffectHeader constructor's parameters. With model3 off the form is
        // assembly, and high_level then only raises vs.1.1 to vs.2.x.
        bool model3, high_level, dx10, metal;
        unsigned format;
        // For assembly rows, text is what follows asm_head. The structured maps list inputs
        // whether or not the format has them: the "hlsl" row binds iDiffuse to i.v5 without a v5
        // member. The dcl morph row needs a new map because its registers run from v0 to v4, while
        // the stream form uses v0, v3 and v7 for the first stream and v1, v4 and v8 for the
        // second.
        V text, globals, inputs, map;  // empty map: the map is kept
    } rows[] = {
        {"assembly stream", false, false, false, false, XYZ | NORMAL | TEX0 | 2,
         {"float v0[3];", "float v3[3];", "float v7[2];", "}", "asm", "{", "vs.1.1"}, {}, {}, {}},
        {"assembly morph stream", false, false, false, false, MORPH | XYZ | DIFFUSE | 2,
         {"stream 0;", "float v0[3];", "float v3[3];", "float v7[2];", "stream 1;", "float v1[3];", "float v4[3];",
          "float v8[2];", "}", "asm", "{", "vs.1.1"},
         {}, {}, {}},
        {"assembly dcl", false, false, false, false, XYZ | BLEND | NORMAL | DIFFUSE | SPECULAR | TEX0 | DCL | 2,
         {"}", "asm", "{", "vs.1.1", "dcl_position v0", "dcl_blendweight v1", "dcl_blendindices v2", "dcl_normal v3",
          "dcl_color0 v5", "dcl_color1 v6", "dcl_texcoord0 v7"},
         {}, {}, {}},
        {"assembly dcl morph, shader model 2", false, true, false, false, MORPH | DCL | 2,
         {"}", "asm", "{", "vs.2.x", "dcl_position0 v0", "dcl_position1 v1", "dcl_normal0 v2", "dcl_normal1 v3",
          "dcl_texcoord v4"},
         {}, {}, {"iPos=v0", "iPos2=v1", "iNorm=v2", "iNorm2=v3", "iTexture0=v4"}},
        {"hlsl", true, true, false, false, XYZ | BLEND | NORMAL | TEX0 | TEX3 | 2, {"", ""},
         {"Texture base;", "float4x4 WVP;", "float4 tint = { 1,2,3,4 };"},
         {"struct VS_INPUT", "{", "float4 v0 : POSITION;", "float4 v1 : BLENDWEIGHT;", "DWORD v2 : BLENDINDICES;",
          "float3 v3 : NORMAL;", "float2 v7 : TEXCOORD0;", "float2 v10 : TEXCOORD3;", "};"},
         {"iPos=i.v0", "iWeights=i.v1", "iWIndices=WInd", "iNorm=i.v3", "iDiffuse=i.v5", "iSpecular=i.v6",
          "iTexture0=i.v7", "iTexture1=i.v8", "iTexture2=i.v9", "iTexture3=i.v10"}},
        {"hlsl direct3d 10", true, true, true, false, XYZ | BLEND | 2, {"", ""},
         {"Texture2D base;", "float4x4 WVP;", "float4 tint = { 1,2,3,4 };"},
         {"struct VS_INPUT", "{", "float4 v0 : POSITION;", "float4 v1 : BLENDWEIGHT;", "};"},
         {"iPos=i.v0", "iWeights=Weights", "iWIndices=WInd", "iNorm=i.v3", "iDiffuse=i.v5", "iSpecular=i.v6",
          "iTexture0=i.v7", "iTexture1=i.v8", "iTexture2=i.v9", "iTexture3=i.v10"}},
        {"hlsl morph", true, true, false, false, MORPH | XYZ | 2, {"", ""},
         {"Texture base;", "float4x4 WVP;", "float4 tint = { 1,2,3,4 };"},
         {"struct VS_INPUT", "{", "float4 v0 : POSITION0;", "float3 v3 : NORMAL0;", "float2 v7 : TEXCOORD0;",
          "float4 v1 : POSITION1;", "float3 v4 : NORMAL1;", "float2 v8 : TEXCOORD1;", "};"},
         {"iPos=i.v0", "iPos2=i.v1", "iNorm=i.v3", "iNorm2=i.v4", "iTexture0=i.v7"}},
        {"metal", true, true, true, true, XYZ | NORMAL | TEX0 | DCL | 2, {""},
         {"#include <metal_stdlib>", "#include <simd/simd.h>", "using namespace metal;", "",
          "// VERTEXBUFFER FORMAT :  XYZ NORMAL TEX0", "", "struct constants_t", "{", "simd::float4x4 WVP;", "};", "",
          "", "constant float4 tint = { 1,2,3,4 };"},
         {"typedef struct", "{", "packed_float3 v0;", "packed_float3 v3;", "packed_float2 v7;", "} VS_INPUT;"},
         {"iPos=float4(float3(indexed.v0),1.0)", "iNorm=float3(indexed.v3)", "iDiffuse=float4(indexed.v5)",
          "iSpecular=float4(indexed.v6)", "iTexture0=float2(indexed.v7)", "iTexture1=float2(indexed.v8)",
          "iTexture2=float2(indexed.v9)", "iTexture3=float2(indexed.v10)"}},
        {"metal morph", true, true, true, true, MORPH | XYZ | DCL | 2, {""},
         {"#include <metal_stdlib>", "#include <simd/simd.h>", "using namespace metal;", "",
          "// VERTEXBUFFER FORMAT :  MORPH", "", "struct constants_t", "{", "simd::float4x4 WVP;", "};", "", "",
          "constant float4 tint = { 1,2,3,4 };"},
         {"typedef struct", "{", "packed_float3 v0;", "packed_float3 v3;", "packed_float2 v7;", "} VS_INPUT1;", "",
          "typedef struct", "{", "packed_float3 v1;", "packed_float3 v4;", "packed_float2 v8;", "} VS_INPUT2;"},
         {"iPos=float4(float3(indexed.v0),1.0)", "iPos2=float4(float3(indexed2.v1),1.0)", "iNorm=float3(indexed.v3)",
          "iNorm2=float3(indexed2.v4)", "iTexture0=float2(indexed.v7)"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EffectHeader h(r.model3, r.high_level, r.dx10, r.metal);
        // Taken before the header runs, as the reference for rows that expect no rebinding.
        V before = h.map();
        h.vp.registerHighWater = 9;
        h.vp.header_open_vsh(0, r.format, S_POSITION);
        // The valued constants of the structured forms are written once the
        // passes are known; "tint" is no helper constant, so it is always there.
        if (r.model3)
            h.vp.write_valued_constants(&h.vp.hl_declarations,
                                        r.metal ? "constant float4 %s = { %s };" : "float4 %s = { %s };");
        V text = Lines(h.vp.output_lines);
        if (!r.model3) {
            // Guards the iterator arithmetic below, which would run past the end of a shorter
            // list.
            ASSERT_GE(text.size(), asm_head.size());
            EXPECT_EQ(V(text.begin(), text.begin() + (long)asm_head.size()), asm_head);
            // Removing the shared head leaves only the lines in which the assembly rows differ.
            text.erase(text.begin(), text.begin() + (long)asm_head.size());
        }
        EXPECT_EQ(text, r.text);
        // The tint line ends this list in the structured rows because write_valued_constants ran
        // after the header and appended it.
        EXPECT_EQ(Lines(h.vp.hl_declarations), r.globals);
        EXPECT_EQ(Lines(h.vp.hl_vs_input), r.inputs);
        EXPECT_EQ(h.map(), r.map.empty() ? before : r.map);
        EXPECT_EQ(h.vp.registerHighWater, 0);
        EXPECT_EQ(h.vp.header_format, r.format);
    }
}

// A helper constant with a value is declared only when a pass reads it.
TEST(ShaderHeaders, HelperConstantsOnlyWhenAPassReadsThem) {
    for (bool metal : {false, true}) {
        // The loop value sets both dx10 and metal, so the two turns are Direct3D 9 HLSL and Metal.
        EffectHeader h(true, true, metal, metal);
        // Slot 3 is free and already below constant_slots, 5, so the count needs no change. It
        // also comes before tint in slot 4, and the constants are written in slot order, which is
        // why the helper is expected first.
        h.vp.constant_names[3] = strdup("trigo_cst2");
        h.vp.constant_kinds[3] = 2;
        h.vp.constant_values[3] = strdup("0,0,0,2");
        // The first %s takes the constant's name and the second its value string, so the caller
        // decides the syntax of the declaration.
        const char *fmt = metal ? "constant float4 %s = { %s };" : "float4 %s = { %s };";
        std::string tint = metal ? "constant float4 tint = { 1,2,3,4 };" : "float4 tint = { 1,2,3,4 };";
        std::string helper = metal ? "constant float4 trigo_cst2 = { 0,0,0,2 };" : "float4 trigo_cst2 = { 0,0,0,2 };";
        // Two lists, because each call appends: with a single one the second result would begin
        // with the tint line of the first.
        CList<Code> unread, read;
        h.vp.write_valued_constants(&unread, fmt);
        EXPECT_EQ(Lines(unread), (V{tint})) << metal;
        // This entry is the only thing changed between the two calls, so it alone makes the helper
        // appear. Tint is written in both, without being marked as read.
        h.vp.constant_use[1][2] = 1;
        h.vp.write_valued_constants(&read, fmt);
        EXPECT_EQ(Lines(read), (V{helper, tint})) << metal;
        // The lists belong to the test and not to the translator, so they are freed here on each
        // turn.
        unread.Free();
        read.Free();
    }
}
