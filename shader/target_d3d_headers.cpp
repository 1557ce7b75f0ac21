// Vertex and fragment program headers other than GLSL: the Direct3D
// shader-assembly effect, the HLSL effect, Metal and the ARB vertex program.
// They declare the constants, textures, samplers, inputs and outputs of a
// pass and rebind the input names to the vertex-stream members.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "shader/target_text.h"
#include "shader/vertex_program.h"

namespace {

// Vertex-format bits, tested against the f argument of the header functions. F_MORPH overrides the
// element bits: where it is set, a fixed set of inputs is declared and the others are not looked
// at. F_DCL concerns the assembly effect, where it moves the inputs from the decl block to dcl_
// instructions.
enum {
    F_XYZ = 0x4, F_NORMAL = 0x8, F_DIFFUSE = 0x10, F_SPECULAR = 0x20, F_TEX0 = 0x40, F_TEX1 = 0x80,
    F_TEX2 = 0x100, F_TEX3 = 0x200, F_BLEND = 0x8000, F_DCL = 0x10000, F_MORPH = 0x20000,
};

// The order matters: a name's index is also its second subscript in constant_use.
// write_valued_constants drops an unread constant at index 0 to 4, while the one at index 5 is
// written whenever it has a value, so a new name cannot simply be appended or inserted.
const char *const kHelperNames[6] = {"trigo_mod", "trigo_cst", "trigo_cst2", "trigo_cst3", "trigo_cst4",
                                     "zerocinq"};

// fmt is a printf format with up to two %s. The defaults let a format with one %s, or none, be
// used, since printf ignores surplus arguments. Text beyond 599 characters is cut.
void line(CVertexProgram *vp, CList<Code> *list, const char *fmt, const char *a = "", const char *b = "") {
    char buf[600];
    snprintf(buf, sizeof buf, fmt, a, b);
    vp->AddLine00(list, buf);
}

// The number is passed before the text. A format that prints the text first has to use positional
// arguments, a POSIX feature of printf: "float4x4 %2$s[%1$d];" with 4 and "bones" gives "float4x4
// bones[4];".
void line_n(CVertexProgram *vp, CList<Code> *list, const char *fmt, int n, const char *a = "") {
    char buf[600];
    snprintf(buf, sizeof buf, fmt, n, a);
    vp->AddLine00(list, buf);
}

// Lines chosen by format bits, in table order.
struct BitLine {
    // Two rows may share a bit: F_BLEND usually has one row for the weights and one for the bone
    // indices.
    unsigned bit;
    const char *text;
};

// n must equal the number of rows in the table; the callers pass it as a literal, so adding a row
// means changing the call too.
void bit_lines(CVertexProgram *vp, CList<Code> *list, unsigned format, const BitLine *rows, int n) {
    for (int i = 0; i < n; i++)
        if (format & rows[i].bit) vp->AddLine00(list, rows[i].text);
}

// The vertex outputs of a pass in structure order, with their section bits.
const struct {
    // These bits belong to the section mask, not to the vertex format, although 0x10 to 0x200 have
    // the same values as some F_ bits. The mapping bits run from 0x40 to 0x400 and continue at
    // 0x100000, so they cannot be computed by one shift. The position has no row because the
    // structure writers emit p0 unconditionally.
    unsigned bit;
    const char *name, *semantic;
} kOutputs[10] = {
    {0x10, "v0", "COLOR0"},       {0x20, "v1", "COLOR1"},       {0x40, "t0", "TEXCOORD0"},
    {0x80, "t1", "TEXCOORD1"},    {0x100, "t2", "TEXCOORD2"},   {0x200, "t3", "TEXCOORD3"},
    {0x400, "t4", "TEXCOORD4"},   {0x100000, "t5", "TEXCOORD5"}, {0x200000, "t6", "TEXCOORD6"},
    {0x400000, "t7", "TEXCOORD7"},
};

// Has to run before a new set of input() calls, otherwise the bindings of the previous header stay
// in the table beside the new ones. Both texts of an entry are released before the count drops to
// zero.
void clear_input_map(CVertexProgram *vp) {
    for (int i = 0; i < vp->input_register_count; i++) {
        vp_free_text(&vp->input_registers[i].name);
        vp_free_text(&vp->input_registers[i].translation);
    }
    vp->input_register_count = 0;
}

// The casts drop const from string literals, so the texts passed here must not be written through.
void input(CVertexProgram *vp, const char *name, const char *target) {
    vp->new_input_register((char *)name, (char *)target);
}

}  // namespace

// The match is exact and case-sensitive. The result indexes constant_use, and -1 marks an ordinary
// constant, which is written without a check of its use.
int vp_helper_constant(const char *name) {
    for (int k = 0; k < 6; k++)
        if (strcmp(name, kHelperNames[k]) == 0) return k;
    return -1;
}

// The member order follows kOutputs whatever the order of the sections. For pass 1 and mask 0x50
// the HLSL form is struct VS_OUTPUT1 with p0, v0 : COLOR0 and t0 : TEXCOORD0.
void vp_structure_outputs(CVertexProgram *vp, CList<Code> *list, int pass, unsigned mask, bool metal_form) {
    char buf[128];
    if (metal_form) {
        vp->AddLine00(list, "typedef struct");
        vp->AddLine00(list, "{");
        vp->AddLine00(list, "float4 p0 [[position]];");
    } else {
        snprintf(buf, sizeof buf, "struct VS_OUTPUT%d", pass);
        vp->AddLine00(list, buf);
        vp->AddLine00(list, "{");
        vp->AddLine00(list, vp->dx10 ? "float4 p0 : SV_POSITION;" : "float4 p0 : POSITION;");
    }
    for (auto &o : kOutputs)
        if (mask & o.bit) {
            if (metal_form) snprintf(buf, sizeof buf, "float4 %s;", o.name);
            else snprintf(buf, sizeof buf, "float4 %s : %s;", o.name, o.semantic);
            vp->AddLine00(list, buf);
        }
    // The Metal typedef takes its name here, at the closing brace; the HLSL struct already
    // received it on its opening line.
    if (metal_form) snprintf(buf, sizeof buf, "} VS_OUTPUT%d;", pass);
    else snprintf(buf, sizeof buf, "};");
    vp->AddLine00(list, buf);
}

// Valued vertex constants ("float4 %s = { %s };" and the like): helper
// constants only when a pass of the effect (or pass `only`) reads them.
void CVertexProgram::write_valued_constants(CList<Code> *list, const char *fmt) {
    // Call this after the passes have been translated: constant_use is complete only then, and a
    // helper constant tested earlier would be left out although the code reads it. fmt receives
    // the name first and the value second.
    int limit = model2x ? VP_MAX_SLOTS : 96;
    for (int i = 0; i < limit && i < constant_slots; i++) {
        if (!constant_names[i] || !constant_values[i]) continue;
        int h = vp_helper_constant(constant_names[i]);
        if (h >= 0 && h < 5) {
            // One reading pass is enough to keep the constant, because the declaration is shared
            // by the whole effect.
            bool used = false;
            for (int p = 0; p < VP_MAX_PASSES; p++) used |= constant_use[p][h] != 0;
            if (!used) continue;
        }
        line(this, list, fmt, constant_names[i], constant_values[i]);
    }
}

// f chooses the ATTRIB lines and sections the OUTPUT lines. The two masks overlap in value, so
// 0x10 means a diffuse input in one and a [DIFFUSE] section in the other; swapping them would
// still compile.
void CVertexProgram::header_vsh_arb(int pass, unsigned f, unsigned sections) {
    // Stored without ";": the text assembly adds it to every line.
    CList<Code> *out = &vs_body[pass];
    if (f & F_MORPH) {
        // The second position and second normal take attributes 1 and 3, which the ordinary format
        // gives to the weights and the diffuse colour. The code that binds the vertex arrays has
        // to follow the same split.
        static const char *const m[] = {"ATTRIB iPos = vertex.attrib[0]", "ATTRIB iPos2 = vertex.attrib[1]",
                                        "ATTRIB iNorm = vertex.attrib[2]", "ATTRIB iNorm2 = vertex.attrib[3]",
                                        "ATTRIB iTexture0 = vertex.attrib[8]"};
        for (const char *s : m) AddLine00(out, s);
    } else {
        static const BitLine rows[] = {
            {F_XYZ, "ATTRIB iPos = vertex.attrib[0]"},         {F_BLEND, "ATTRIB iWeights = vertex.attrib[1]"},
            {F_BLEND, "ATTRIB iWIndices = vertex.attrib[6]"},  {F_NORMAL, "ATTRIB iNorm = vertex.attrib[2]"},
            {F_DIFFUSE, "ATTRIB iDiffuse = vertex.attrib[3]"}, {F_SPECULAR, "ATTRIB iSpecular = vertex.attrib[4]"},
            {F_TEX0, "ATTRIB iTexture0 = vertex.attrib[8]"},   {F_TEX1, "ATTRIB iTexture1 = vertex.attrib[9]"},
            {F_TEX2, "ATTRIB iTexture2 = vertex.attrib[10]"},
        };
        bit_lines(this, out, f, rows, 9);
    }
    AddLine00(out, "");
    // Section bits of [POSITION], [DIFFUSE], [SPECULAR] and [MAPPING0..4];
    // the colour output is the primary one only when a specular follows.
    const unsigned S_DIFFUSE = 0x10, S_SPECULAR = 0x20;
    if (sections & 0x4) AddLine00(out, "OUTPUT oPos = result.position");
    if (sections & S_DIFFUSE)
        AddLine00(out, (sections & S_SPECULAR) ? "OUTPUT oDiffuse = result.color.primary"
                                               : "OUTPUT oDiffuse = result.color");
    if (sections & S_SPECULAR) AddLine00(out, "OUTPUT oSpecular = result.color.secondary");
    for (int k = 0; k < 5; k++) {
        // The bit moves up with k: sections 0x144 holds 0x4, 0x40 (k = 0) and 0x100 (k = 2), and
        // declares oPos, oTexture0 and oTexture2.
        if (!(sections & (0x40u << k))) continue;
        char buf[64];
        snprintf(buf, sizeof buf, "OUTPUT oTexture%d = result.texcoord[%d]", k, k);
        AddLine00(out, buf);
    }
    AddLine00(out, "");
    // ARB programs must declare an address register before an instruction uses it, so this
    // precedes the translated statements.
    AddLine00(out, "ADDRESS A0");
    AddLine00(out, "");
}

// Writes the constant bindings, the decl block and the start of the asm block, and leaves that
// block open for the translated instructions; header_close writes its closing brace. With shader
// model 2 and F_DCL it also rebinds the input names, so it has to run before the sections that
// read them are translated.
void CVertexProgram::header_vsh_d3d_asm(unsigned f) {
    CList<Code> *out = &output_lines;
    AddLine00(out, "");
    int limit = model2x ? 256 : 96;
    for (int i = 0; i < limit && i < constant_slots; i++) {
        if (!constant_names[i]) continue;
        char buf[600];
        // The low 16 bits of a kind hold the type, whose two lowest bits select the register
        // length; the high 16 bits hold an array count, read by the HLSL and Metal headers. A
        // length of 4 at slot 8 gives "VertexShaderConstant4[8]".
        int regs = LENGTH_VAR[(constant_kinds[i] & 0xffff) & 3];
        // A constant with a value is written as literal numbers; one without is bound by name to
        // an effect parameter, which the application sets.
        if (constant_values[i])
            snprintf(buf, sizeof buf, "VertexShaderConstant%d[%d] = { %s };", regs, i, constant_values[i]);
        else snprintf(buf, sizeof buf, "VertexShaderConstant%d[%d] = <%s>;", regs, i, constant_names[i]);
        AddLine00(out, buf);
    }
    AddLine00(out, "");
    AddLine00(out, "VertexShader =");
    AddLine00(out, "decl");
    AddLine00(out, "{");
    // The decl block is written even with F_DCL, but then stays empty and the inputs are declared
    // after the version line instead.
    if (!(f & F_DCL)) {
        if (f & F_MORPH) {
            // Each stream supplies one of the two shapes: v0, v3 and v7 come from stream 0, and
            // v1, v4 and v8 from stream 1.
            static const char *const m[] = {"stream 0;", "float v0[3];", "float v3[3];", "float v7[2];",
                                            "stream 1;", "float v1[3];", "float v4[3];", "float v8[2];"};
            for (const char *s : m) AddLine00(out, s);
        } else {
            static const BitLine rows[] = {
                {F_XYZ, "float v0[3];"},      {F_BLEND, "float v1[4];"},     {F_BLEND, "ubyte v2[4];"},
                {F_NORMAL, "float v3[3];"},   {F_DIFFUSE, "d3dcolor v5[1];"}, {F_SPECULAR, "d3dcolor v6[1];"},
                {F_TEX0, "float v7[2];"},     {F_TEX1, "float v8[2];"},      {F_TEX2, "float v9[2];"},
            };
            bit_lines(this, out, f, rows, 9);
        }
    }
    AddLine00(out, "}");
    AddLine00(out, "asm");
    AddLine00(out, "{");
    // The version has to be the first instruction of the program, ahead of the dcl_ lines.
    AddLine00(out, model2x ? "vs.2.x" : "vs.1.1");
    // Without F_DCL the registers were fixed by the decl block, and the input names keep the
    // bindings they had on entry.
    if (!(f & F_DCL)) return;
    if (f & F_MORPH) {
        // Model 1.1 keeps the register numbers of the decl block, while model 2 packs the five
        // inputs into v0 to v4. The packed numbers must agree with the morph bindings made at the
        // end of this function.
        static const char *const low[] = {"dcl_position0 v0", "dcl_position1 v1", "dcl_normal0 v3",
                                          "dcl_normal1 v4", "dcl_texcoord v7"};
        static const char *const high[] = {"dcl_position0 v0", "dcl_position1 v1", "dcl_normal0 v2",
                                           "dcl_normal1 v3", "dcl_texcoord v4"};
        for (const char *s : model2x ? high : low) AddLine00(out, s);
    } else if (!model2x) {
        // The same numbers as in the decl block, so a section translates to the same registers
        // whichever way the inputs are declared.
        static const BitLine rows[] = {
            {F_XYZ, "dcl_position v0"},     {F_BLEND, "dcl_blendweight v1"}, {F_BLEND, "dcl_blendindices v2"},
            {F_NORMAL, "dcl_normal v3"},    {F_DIFFUSE, "dcl_color0 v5"},    {F_SPECULAR, "dcl_color1 v6"},
            {F_TEX0, "dcl_texcoord0 v7"},   {F_TEX1, "dcl_texcoord1 v8"},    {F_TEX2, "dcl_texcoord2 v9"},
        };
        bit_lines(this, out, f, rows, 9);
    } else if (f & F_BLEND) {
        // Compact numbering. The colour takes a register of its own here,
        // so that a format with a normal and a colour declares each once.
        static const BitLine rows[] = {
            {F_XYZ, "dcl_position v0"},   {F_BLEND, "dcl_blendweight v1"}, {F_BLEND, "dcl_blendindices v2"},
            {F_NORMAL, "dcl_normal v3"},  {F_TEX0, "dcl_texcoord0 v4"},   {F_TEX1, "dcl_texcoord1 v5"},
            {F_TEX2, "dcl_texcoord2 v6"}, {F_DIFFUSE, "dcl_color0 v7"},
        };
        bit_lines(this, out, f, rows, 8);
    } else {
        // Each element has a fixed register, and a missing one leaves a gap instead of moving the
        // others: a format with position and first texture declares v0 and v2. That lets the
        // bindings below ignore which elements are present.
        static const BitLine rows[] = {
            {F_XYZ, "dcl_position v0"},   {F_NORMAL, "dcl_normal v1"},   {F_TEX0, "dcl_texcoord0 v2"},
            {F_TEX1, "dcl_texcoord1 v3"}, {F_TEX2, "dcl_texcoord2 v4"}, {F_DIFFUSE, "dcl_color0 v5"},
        };
        bit_lines(this, out, f, rows, 6);
    }
    // Only model 2 renumbers the inputs. Each n and t pair below repeats the registers of the
    // matching dcl_ table, and a change in one without the other makes the program read the wrong
    // element.
    if (model2x) {
        clear_input_map(this);
        if (f & F_MORPH) {
            static const char *const n[] = {"iPos", "iPos2", "iNorm", "iNorm2", "iTexture0"};
            static const char *const t[] = {"v0", "v1", "v2", "v3", "v4"};
            for (int i = 0; i < 5; i++) input(this, n[i], t[i]);
        } else if (f & F_BLEND) {
            // n and t are paired by index and are not in register order: iDiffuse is fifth but
            // reads v7, because the colour comes after the textures in the blended layout.
            static const char *const n[] = {"iPos",  "iWeights",  "iWIndices", "iNorm",
                                            "iDiffuse", "iTexture0", "iTexture1", "iTexture2"};
            static const char *const t[] = {"v0", "v1", "v2", "v3", "v7", "v4", "v5", "v6"};
            for (int i = 0; i < 8; i++) input(this, n[i], t[i]);
        } else {
            static const char *const n[] = {"iPos", "iNorm", "iDiffuse", "iTexture0", "iTexture1", "iTexture2"};
            static const char *const t[] = {"v0", "v1", "v5", "v2", "v3", "v4"};
            for (int i = 0; i < 6; i++) input(this, n[i], t[i]);
        }
    }
}

// Fills separate lists, hl_declarations with the constants and textures and hl_vs_input with the
// vertex structure, then rebinds the input names to expressions on that structure. Sections
// translated before this call would still use the bindings of the previous format.
void CVertexProgram::header_vsh_hlsl(unsigned f, bool metal_form) {
    AddLine00(&output_lines, "");
    CList<Code> *g = &hl_declarations;
    int limit = model2x ? VP_MAX_SLOTS : 96;
    if (metal_form) {
        AddLine00(g, "#include <metal_stdlib>");
        AddLine00(g, "#include <simd/simd.h>");
        AddLine00(g, "using namespace metal;");
        AddLine00(g, "");
        // The buffer must hold the prefix and the words appended by strcat, which does no bounds
        // check. With all nine words the text is 79 characters long.
        char comment[256] = "// VERTEXBUFFER FORMAT : ";
        if (f & F_MORPH) strcat(comment, " MORPH");
        else {
            static const BitLine words[] = {{F_XYZ, " XYZ"},       {F_BLEND, " BLEND"},   {F_NORMAL, " NORMAL"},
                                            {F_DIFFUSE, " DIFFUSE"}, {F_SPECULAR, " SPECULAR"}, {F_TEX0, " TEX0"},
                                            {F_TEX1, " TEX1"},     {F_TEX2, " TEX2"},     {F_TEX3, " TEX3"}};
            for (auto &w : words)
                if (f & w.bit) strcat(comment, w.text);
        }
        AddLine00(g, comment);
        AddLine00(g, "");
        AddLine00(g, "struct constants_t");
        AddLine00(g, "{");
        for (int i = 0; i < limit && i < constant_slots; i++) {
            // Constants with a value are skipped here because write_valued_constants declares
            // them; writing both would define the name twice.
            if (!constant_names[i] || constant_values[i]) continue;
            int regs = LENGTH_VAR[(constant_kinds[i] & 0xffff) & 3];
            // A nonzero count makes a matrix an array: a kind of 0x00080000 plus its type bits
            // declares eight matrices.
            int count = constant_kinds[i] >> 16;
            if (regs == 1) line(this, g, "simd::float4 %s;", constant_names[i]);
            else if (regs == 4 && count) line_n(this, g, "simd::float4x4 %2$s[%1$d];", count, constant_names[i]);
            else if (regs == 4) line(this, g, "simd::float4x4 %s;", constant_names[i]);
        }
        AddLine00(g, "};");
        AddLine00(g, "");
        // The pixel vectors get a structure of their own, and none is written when there are none.
        // In the HLSL form they are globals, written by header_psh_structure.
        if (ps_vector_count > 0) {
            AddLine00(g, "struct constants_ps");
            AddLine00(g, "{");
            for (int i = 0; i < ps_vector_count; i++) line(this, g, "simd::float4 %s;", ps_vector_names[i]);
            AddLine00(g, "};");
            AddLine00(g, "");
        }
        AddLine00(g, "");
    } else {
        // Direct3D 10 has typed texture objects that are sampled through a separate sampler state;
        // the older form binds the texture inside the sampler, so the type name differs.
        for (int i = 0; i < texture_count; i++)
            if (texture_names[i]) line(this, g, dx10 ? "Texture2D %s;" : "Texture %s;", texture_names[i]);
        AddLine00(&output_lines, "");
        for (int i = 0; i < limit && i < constant_slots; i++) {
            if (!constant_names[i] || constant_values[i]) continue;
            int regs = LENGTH_VAR[(constant_kinds[i] & 0xffff) & 3];
            int count = constant_kinds[i] >> 16;
            if (regs == 1) line(this, g, "float4 %s;", constant_names[i]);
            else if (regs == 4 && count) line_n(this, g, "float4x4 %2$s[%1$d];", count, constant_names[i]);
            else if (regs == 4) line(this, g, "float4x4 %s;", constant_names[i]);
        }
    }
    // The valued constants follow the passes (write_valued_constants),
    // once it is known which helper constants the code reads.

    CList<Code> *in = &hl_vs_input;
    if (metal_form) {
        if (f & F_MORPH) {
            // Two structures, because the two shapes are read from two buffers. The packed types
            // have no padding: packed_float3 takes 12 bytes where float3 takes 16, so an unpacked
            // member would shift those after it.
            static const char *const m[] = {"typedef struct",  "{", "packed_float3 v0;", "packed_float3 v3;",
                                            "packed_float2 v7;", "} VS_INPUT1;", "", "typedef struct", "{",
                                            "packed_float3 v1;", "packed_float3 v4;", "packed_float2 v8;",
                                            "} VS_INPUT2;"};
            for (const char *s : m) AddLine00(in, s);
        } else {
            AddLine00(in, "typedef struct");
            AddLine00(in, "{");
            // The blend bit has one row here, for the weights; the bone indices have no member in
            // this structure.
            static const BitLine rows[] = {
                {F_XYZ, "packed_float3 v0;"},     {F_BLEND, "packed_float4 v1;"}, {F_NORMAL, "packed_float3 v3;"},
                {F_DIFFUSE, "packed_float4 v5;"}, {F_SPECULAR, "packed_float4 v6;"}, {F_TEX0, "packed_float2 v7;"},
                {F_TEX1, "packed_float2 v8;"},    {F_TEX2, "packed_float2 v9;"},  {F_TEX3, "packed_float2 v10;"},
            };
            bit_lines(this, in, f, rows, 9);
            AddLine00(in, "} VS_INPUT;");
        }
    } else {
        AddLine00(in, "struct VS_INPUT");
        AddLine00(in, "{");
        if (f & F_MORPH) {
            // Unlike the Metal form, one structure holds both shapes, and the semantic index tells
            // them apart.
            static const char *const m[] = {"float4 v0 : POSITION0;", "float3 v3 : NORMAL0;", "float2 v7 : TEXCOORD0;",
                                            "float4 v1 : POSITION1;", "float3 v4 : NORMAL1;", "float2 v8 : TEXCOORD1;"};
            for (const char *s : m) AddLine00(in, s);
        } else {
            // The loop below recognises the bone indices by their position, i == 2, so that row
            // has to stay third.
            static const BitLine rows[] = {
                {F_XYZ, "float4 v0 : POSITION;"},   {F_BLEND, "float4 v1 : BLENDWEIGHT;"},
                {F_BLEND, "DWORD v2 : BLENDINDICES;"}, {F_NORMAL, "float3 v3 : NORMAL;"},
                {F_DIFFUSE, "float4 v5 : COLOR0;"}, {F_SPECULAR, "float4 v6 : COLOR1;"},
                {F_TEX0, "float2 v7 : TEXCOORD0;"}, {F_TEX1, "float2 v8 : TEXCOORD1;"},
                {F_TEX2, "float2 v9 : TEXCOORD2;"}, {F_TEX3, "float2 v10 : TEXCOORD3;"},
            };
            for (int i = 0; i < 10; i++) {
                if (!(f & rows[i].bit)) continue;
                // Direct3D 10 reads the bone indices from the weights.
                if (dx10 && i == 2) continue;
                AddLine00(in, rows[i].text);
            }
        }
        AddLine00(in, "};");
    }

    // Each name is bound to the text that replaces it in the translated code, so the expressions
    // must use the member names declared above.
    clear_input_map(this);
    bool m = metal_form;
    // Metal reads three packed components, so w = 1 is added for the matrix products to apply
    // translation. In HLSL the member is a float4, and Direct3D supplies w = 1 when the vertex
    // holds three components.
    input(this, "iPos", m ? "float4(float3(indexed.v0),1.0)" : "i.v0");
    // The morph format binds its five names and returns, so the colours, the weights and the
    // further textures stay unbound.
    if (f & F_MORPH) {
        input(this, "iPos2", m ? "float4(float3(indexed2.v1),1.0)" : "i.v1");
        input(this, "iNorm", m ? "float3(indexed.v3)" : "i.v3");
        input(this, "iNorm2", m ? "float3(indexed2.v4)" : "i.v4");
        input(this, "iTexture0", m ? "float2(indexed.v7)" : "i.v7");
        return;
    }
    // Weights and indices are bound only for a blended format. The names after this block are
    // bound whatever f holds; only the structure above depends on the bits.
    if (f & F_BLEND) {
        input(this, "iWeights", dx10 ? "Weights" : (m ? "indexed.v1" : "i.v1"));
        input(this, "iWIndices", "WInd");
    }
    input(this, "iNorm", m ? "float3(indexed.v3)" : "i.v3");
    input(this, "iDiffuse", m ? "float4(indexed.v5)" : "i.v5");
    input(this, "iSpecular", m ? "float4(indexed.v6)" : "i.v6");
    input(this, "iTexture0", m ? "float2(indexed.v7)" : "i.v7");
    input(this, "iTexture1", m ? "float2(indexed.v8)" : "i.v8");
    input(this, "iTexture2", m ? "float2(indexed.v9)" : "i.v9");
    input(this, "iTexture3", m ? "float2(indexed.v10)" : "i.v10");
}

// Pass 0 also writes what the passes share: the valued constants, PS_OUTPUT and the samplers.
// Writing those again for a later pass would define them twice, so the other passes add little
// more than their own VS_OUTPUT structure and rely on pass 0.
void CVertexProgram::header_psh_structure(int pass, unsigned mask) {
    CList<Code> *o = &hl_vs_output;
    if (pass == 0)
        for (int i = 0; i < ps_constant_count; i++) {
            if (!ps_constant_names[i] || !ps_constant_values[i]) continue;
            line(this, o, ps_constant_kinds[i] == 4 ? "float4x4  %s = { %s };" : "float4  %s = { %s };",
                 ps_constant_names[i], ps_constant_values[i]);
        }
    AddLine00(o, "");
    for (int i = 0; i < ps_vector_count; i++) line(this, o, "float4 %s;", ps_vector_names[i]);
    AddLine00(o, "");
    if (pass == 0) {
        AddLine00(o, "struct PS_OUTPUT");
        AddLine00(o, "{");
        // Direct3D 10 uses system-value semantics for the colour and depth results where the older
        // form uses COLOR0 and DEPTH.
        AddLine00(o, dx10 ? "float4 Out : SV_Target;" : "float4 Out : COLOR0;");
        if (depth_output) AddLine00(o, dx10 ? "float Depth : SV_Depth;" : "float Depth : DEPTH;");
        AddLine00(o, "};");
        AddLine00(o, "");
    }
    vp_structure_outputs(this, o, pass, mask, false);
    AddLine00(o, "");
    if (pass != 0) return;
    if (dx10) {
        // One sampler state serves every texture here, since Direct3D 10 keeps textures and
        // sampling settings apart.
        static const char *const s[] = {"SamplerState smp", "{", "Filter = MIN_MAG_MIP_LINEAR;", "AddressU = Wrap;",
                                        "AddressV = Wrap;", "};"};
        for (const char *l : s) AddLine00(o, l);
    } else {
        // The sampler number is the texture slot. The declaration is spread over several lines:
        // "sampler s0 = " is continued by sampler_state and its block.
        for (int s = 0; s < texture_count; s++) {
            line_n(this, o, "sampler s%d = ", s);
            AddLine00(o, "sampler_state");
            AddLine00(o, "{");
            line(this, o, "Texture = <%s>;", texture_names[s] ? texture_names[s] : "");
            AddLine00(o, "MipFilter = LINEAR;");
            AddLine00(o, "MinFilter = LINEAR;");
            AddLine00(o, "MagFilter = LINEAR;");
            AddLine00(o, "};");
        }
    }
    AddLine00(o, "");
}

// The Metal counterpart of header_psh_structure, with the same split between pass 0 and the
// others. The pixel vectors are absent because header_vsh_hlsl has put them in constants_ps.
void CVertexProgram::header_psh_metal(int pass, unsigned mask) {
    CList<Code> *o = &hl_vs_output;
    if (pass == 0)
        for (int i = 0; i < ps_constant_count; i++) {
            if (!ps_constant_names[i] || !ps_constant_values[i]) continue;
            if (ps_constant_kinds[i] == 4) {
                // A matrix is written as four vectors, with the letters A to D added to its name:
                // for "tint", tintC (r = 2) holds v[8] to v[11]. The code that reads the matrix
                // must use these names.
                const float *v = ps_constant_floats[i];
                for (int r = 0; r < 4; r++) {
                    char buf[256];
                    // The numbers come from the parsed floats, not from the value text, and keep
                    // four decimals: 0.33333 becomes 0.3333, and 0.00001 becomes 0.0000.
                    snprintf(buf, sizeof buf, "constant float4  %s%c = { %3.4f,%3.4f,%3.4f,%3.4f };",
                             ps_constant_names[i], 'A' + r, (double)v[4 * r], (double)v[4 * r + 1],
                             (double)v[4 * r + 2], (double)v[4 * r + 3]);
                    AddLine00(o, buf);
                }
            } else {
                line(this, o, "constant float4  %s = { %s };", ps_constant_names[i], ps_constant_values[i]);
            }
        }
    AddLine00(o, "");
    if (pass == 0) {
        AddLine00(o, "typedef struct");
        AddLine00(o, "{");
        AddLine00(o, "float4 Out[[color(0)]];");
        // depth(less) promises that the written depth does not exceed the rasterised one, which
        // lets the GPU keep early depth rejection. A shader that pushes depth further away breaks
        // that promise.
        if (depth_output) AddLine00(o, "float Depth[[depth(less)]];");
        AddLine00(o, "} PS_OUTPUT;");
        AddLine00(o, "");
    }
    vp_structure_outputs(this, o, pass, mask, true);
    AddLine00(o, "");
    AddLine00(o, "");
}

// Continues the text of the vertex program in output_lines and leaves the asm block open;
// header_close_psh closes it after the pixel instructions. The version, the def lines and the dcl
// lines must precede those instructions.
void CVertexProgram::header_psh_d3d_asm(int pass, unsigned mask) {
    (void)pass;
    CList<Code> *o = &output_lines;
    AddLine00(o, "PixelShader =");
    AddLine00(o, "asm");
    AddLine00(o, "{");
    AddLine00(o, model2x ? "ps.2.x" : "ps.1.4");
    AddLine00(o, "");
    // ps.1.4 has eight constant registers, c0 to c7. The slot is the register number in the def
    // line, so skipped slots leave their registers undefined instead of moving the later ones
    // down.
    int limit = model2x ? VP_MAX_SLOTS : 8;
    for (int i = 0; i < limit && i < ps_constant_count; i++) {
        if (!ps_constant_names[i] || !ps_constant_values[i]) continue;
        // The assembly reads plain numbers: the "f" of float literals goes.
        char value[512];
        int n = 0;
        for (const char *c = ps_constant_values[i]; *c && n < (int)sizeof value - 1; c++) {
            // An f is dropped only after a digit or a point and when no letter or digit follows:
            // "1.0f,0.5f" becomes "1.0,0.5". The test against the start of the text comes first so
            // that c[-1] is never read before it; c[1] is at worst the terminating zero.
            bool suffix = (*c == 'f' || *c == 'F') && c > ps_constant_values[i] &&
                          (isdigit((unsigned char)c[-1]) || c[-1] == '.') && !isalnum((unsigned char)c[1]);
            if (!suffix) value[n++] = *c;
        }
        value[n] = 0;
        line_n(this, o, "def  c%d, %s", i, value);
    }
    AddLine00(o, "");
    // The dcl instructions start with pixel shader 2.0, so the ps.1.4 header ends here.
    if (!model2x) return;
    // The output names double as the pixel input registers: mask 0x50 gives "dcl v0" and "dcl t0".
    for (auto &out : kOutputs)
        if (mask & out.bit) line(this, o, "dcl %s", out.name);
    AddLine00(o, "");
    // Only stages with a texture set in RS get a sampler declaration, so RS must already hold this
    // pass's textures. An instruction that samples an undeclared stage would not assemble.
    for (int s = 0; s < RS_TEXTURES; s++)
        if (RS.Texture[s]) line_n(this, o, "dcl_2d s%d", s);
    AddLine00(o, "");
}
