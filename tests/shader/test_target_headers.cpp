// Vertex program headers called directly for the ARB form and the GLSL form,
// and the user-function first lines recorded in the joined HLSL effect text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "shader/diagnostics.h"
#include "shader_test_util.h"

using V = std::vector<std::string>;

namespace {

// Format and section words of the vertex header.
enum : unsigned {
    XYZ = 0x4, NORMAL = 0x8, DIFFUSE = 0x10, SPECULAR = 0x20, TEX0 = 0x40, TEX1 = 0x80, TEX2 = 0x100,
    BLEND = 0x8000, MORPH = 0x20000,
    S_POSITION = 0x4, S_DIFFUSE = 0x10, S_SPECULAR = 0x20, S_MAP0 = 0x40, S_MAP1 = 0x80, S_MAP4 = 0x400,
    S_MAP5 = 0x100000, S_MAP7 = 0x400000,
};

// A fresh OpenGL translator; `high_level` chooses GLSL over ARB.
struct OpenGLHeader {
    CVertexProgram vp;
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

std::vector<std::string> TextLines(const std::string &text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) r.push_back(l);
    return r;
}

std::string Trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b);
}

}  // namespace

TEST(ShaderHeaders, ArbVertexHeaderLines) {
    const V tail = {"", "ADDRESS A0", ""};
    struct Case {
        unsigned format, sections;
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
        OpenGLHeader h(false);
        int pairs = h.vp.input_register_count;
        h.vp.registerHighWater = 7;
        h.vp.header_open_vsh(2, c.format | 1, c.sections);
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
        EXPECT_EQ(h.vp.header_format, c.format | 1);
    }

    // Out-of-range passes write nothing.
    OpenGLHeader h(false);
    h.vp.header_open_vsh(-1, XYZ | 1, S_POSITION);
    h.vp.header_open_vsh(VP_MAX_PROGRAMS, XYZ | 1, S_POSITION);
    for (int p = 0; p < VP_MAX_PROGRAMS; p++) EXPECT_EQ(h.vp.vs_body[p].Length, 0);
}

TEST(ShaderHeaders, GlslVertexHeaderWritesNothing) {
    OpenGLHeader h(true);
    h.vp.new_input_register((char *)"iPos", (char *)"VertexPosition");
    int inputs = h.vp.input_register_count;
    int outputs = h.vp.output_register_count;
    h.vp.registerHighWater = 5;
    h.vp.header_open_vsh(0, XYZ | NORMAL | DIFFUSE | SPECULAR | TEX0 | 1, S_POSITION | S_DIFFUSE | S_SPECULAR);
    for (int p = 0; p < VP_MAX_PROGRAMS; p++) EXPECT_EQ(h.vp.vs_body[p].Length, 0);
    EXPECT_EQ(h.vp.output_lines.Length, 0);
    EXPECT_EQ(h.vp.vs_uniforms.Length, 0);
    EXPECT_EQ(h.vp.hl_declarations.Length, 0);
    EXPECT_EQ(h.vp.hl_vs_input.Length, 0);
    ASSERT_EQ(h.vp.input_register_count, inputs);
    EXPECT_STREQ(h.vp.input_registers[inputs - 1].name, "iPos");
    EXPECT_STREQ(h.vp.input_registers[inputs - 1].translation, "VertexPosition");
    EXPECT_EQ(h.vp.output_register_count, outputs);
    EXPECT_EQ(h.vp.registerHighWater, 0);
    EXPECT_EQ(h.vp.header_format, XYZ | NORMAL | DIFFUSE | SPECULAR | TEX0 | 1u);
}

TEST(ShaderHeaders, EffectFunctionLinesAreAbsolute) {
    const char *script =
        "[VERTEXFORMAT]\nXYZ TEX0\n[DEFINES]\nMATRIX WVP;\nTEXTURE base;\n[TECHNIQUE] MODEL3\n"
        "[PASS0]\n[FUNCTIONS]\nvec4 lift(vec4 a)\n{\n r0 = a * 2.0;\n r0;\n};\nvec4 drop(vec4 b)\n{\n"
        " r0 = b * 0.5;\n r0;\n};\n"
        "[POSITION]\noPos = lift(iPos) * WVP;\n[MAPPING0]\noTexture0 = drop(iPos);\n"
        "[PSFUNCTIONS]\nvec4 shade(vec4 c)\n{\n r0 = c * 0.25;\n r0;\n};\n"
        "[RENDER_STATE]\nTEXTURE[0] base\n[SHADER]\nc = sample(0, Tex0);\nOut = shade(c);\n"
        "[PASS1]\n[FUNCTIONS]\nvec4 twice(vec4 a)\n{\n r0 = a + a;\n r0;\n};\n"
        "[POSITION]\noPos = twice(iPos) * WVP;\n";
    Translated t(script, 0x2 | 0x40000 | 0x2000 | 0x800 | 0x1000);
    if (t.result != 1) {
        char message[VP_MESSAGE_SIZE];
        std::string copy = script;
        ErrorManagement(t.vp, &copy[0], message);
        FAIL() << message;
    }
    ASSERT_EQ(t->get_pass_count(), 2);
    ASSERT_EQ(t->vs_functions_in_pass[0], 2);
    ASSERT_EQ(t->ps_functions_in_pass[0], 1);
    ASSERT_EQ(t->vs_functions_in_pass[1], 1);

    char *text = t->get_string_vsh(0);
    std::string first = text;
    free(text);
    V lines = TextLines(first);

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
        ASSERT_GE(functions[i].line, 0) << names[i];
        ASSERT_LT(functions[i].line, (int)lines.size()) << names[i];
        EXPECT_NE(std::string(functions[i].header).find(names[i]), std::string::npos) << functions[i].header;
        EXPECT_EQ(Trimmed(lines[functions[i].line]), prototypes[i]);
    }

    // A second call builds the same text and leaves the numbers alone.
    text = t->get_string_vsh(1);
    EXPECT_EQ(first, text);
    free(text);
    EXPECT_EQ(t->vs_function_first_line[0][0], functions[0].line);
    EXPECT_EQ(t->vs_function_first_line[1][0], functions[1].line);
    EXPECT_EQ(t->ps_function_first_line[0][0], functions[2].line);
    EXPECT_EQ(t->vs_function_first_line[0][1], functions[3].line);
}
