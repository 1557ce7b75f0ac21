/*
 * Feeds generated scripts to read_shader under several flag values to see that it survives them
 * and explains its refusals. The first test strings together fragments with no regard for grammar;
 * the second builds valid programs, so it can also demand that they translate. In both, each
 * combination gets its own translator, which is reset, read, asked for its vertex text even after
 * a refusal, then freed and deleted.
 */
#include <gtest/gtest.h>

#include <string>

#include "shader/diagnostics.h"
#include "shader/vertex_program.h"

// Scripts made of random pieces of the language: reading and reporting must
// never crash or write outside a buffer, whatever they hold.
TEST(ShaderRobustness, RandomScripts) {
    // Many pieces are incomplete on purpose, such as a lone bracket, a bare 0x or an unclosed if,
    // so that sections and blocks break off at unexpected places.
    const char *pieces[] = {
        "[TECHNIQUE]", "[PASS0]", "[PASS3]", "[POSITION]", "[SHADER]", "[FUNCTIONS]", "[PSFUNCTIONS]",
        "[MACROS]", "[RENDER_STATE]", "[DEFINES]", "[VERTEXFORMAT]", "[END]", "MODEL3", "DEPTH", "XYZ",
        "MATRIX m[3];", "VECTOR v;", "CONST c=1,2,3,4;", "TEXTURE t;", "PSMATRIX p=1,2;", "PSVECTOR q;",
        "TEXTURE[0] t", "CULL", "NONE", "0x", "if(a>b){", "}", "else", "{", ";", "x+=y;", "f(a,b)",
        "float f(vec4 a)", "};", "#", "//", "\r\n", "\n", " ", "\t", "=", "(", ")", "[", "]",
        // Statements the register targets lower.
        "MODEL2X", "rep(3);", "endrep;", "while(x<2.0);", "endwhile;", "oPos = sin(iPos) * v;", "discard;",
        "r0 = f(v, iPos);", "Out = sample(0, Tex0);", "p = tangent(iNorm, v);",
    };
    const int n = (int)(sizeof pieces / sizeof pieces[0]);
    // The fixed seed makes every run produce the same scripts, so a failure can be repeated.
    unsigned seed = 12345;
    for (int round = 0; round < 60; round++) {
        std::string script;
        // Between 5 and 64 pieces; the first round has 12345 % 60 + 5 = 50.
        int count = 5 + (int)(seed % 60);
        for (int i = 0; i < count; i++) {
            // Unsigned arithmetic wraps around by definition, which this generator relies on; a
            // signed seed would overflow.
            seed = seed * 1103515245u + 12345u;
            // The index is taken from the upper bits because the low bits of such a generator
            // repeat after short periods.
            script += pieces[(seed >> 16) % n];
            // A space follows only some pieces, so words also run into each other and form names
            // the language does not know.
            if ((seed >> 8) % 3 == 0) script += " ";
        }
        for (unsigned flags : {0x43801u, 0x2u, 0x40002u, 0x4000u, 0x1000000u}) {
            CVertexProgram *vp = new CVertexProgram();
            vp->reset();
            // read_shader gets a writable buffer, so each flag value starts from a new copy of the
            // script.
            std::string copy = script;
            int r = vp->read_shader(&copy[0], flags);
            if (!r) {
                // A refusal says why.
                char out[VP_MESSAGE_SIZE] = "";
                // The message buffer starts empty, so a refusal that writes no reason fails the
                // check below.
                ErrorManagement(vp, &copy[0], out);
                EXPECT_NE(out[0], 0) << script;
            }
            char *vs = vp->get_string_vsh(0);
            // The text belongs to the caller. It may be null after a refusal, which free accepts.
            free(vs);
            vp->Free();
            delete vp;
        }
    }
}

// Well-formed scripts of random statements (operands of one width, or a
// scalar with the destination's width), in every target: GLSL translates
// them, the other targets write their texts or refuse them with a reason.
TEST(ShaderRobustness, RandomStatementsInEveryTarget) {
    // Statements read only inputs, parameters and the names a, b, c and k, which the body sets
    // first. Any order or repetition therefore stays valid, and a new statement must keep to this.
    const char *statements[] = {
        "a = iPos * WORLD;", "b = normalize(iNorm);", "c = dot(a, b);", "d = sin(a) + cos(c);",
        "e = mix(a, b, 0.25);", "f = tangent(b, light);", "g = a ^ b;", "h = pow(a.xyz, 2.0);",
        "k = k + a.x;", "rep(2);\na.x = a.x + iter(0);\nendrep;", "m = max(a, light) - light;",
        "n = atan2(a.x, b.y);", "p = a *3 WORLD;", "q = saturate(a * b);", "s = frac(a) + floor(b);",
        "t = asin(light.x) * acos(light.y);", "u = refract(a, b, 0.5);", "w = vec4(a.x, b.y, 0.5, 1.0);",
        "oPos = a;", "oDiffuse = b;", "oTexture0 = iTexture0;",
    };
    const int n = (int)(sizeof statements / sizeof statements[0]);
    unsigned seed = 777;
    for (int round = 0; round < 50; round++) {
        std::string body = "a = iPos * WORLD;\nb = normalize(iNorm);\nc = dot(a, b);\nk = 0.5;\n";
        // Between 1 and 14 statements; the first round has 777 % 14 + 1 = 8.
        int count = 1 + (int)(seed % 14);
        for (int i = 0; i < count; i++) {
            seed = seed * 1103515245u + 12345u;
            body += std::string(statements[(seed >> 16) % n]) + "\n";
        }
        // The position is always written, even when no drawn statement assigns it.
        body += "oPos = iPos;\n";
        // The text is appended to the [TECHNIQUE] line, so the same body is tried with each model;
        // with three flag values that makes nine translators a round.
        for (const char *model : {"", " MODEL2X", " MODEL3"}) {
            std::string script = std::string("[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE TEX0\n[DEFINES]\nMATRIX WORLD;\n") +
                                 "VECTOR light;\n[TECHNIQUE]" + model + "\n[POSITION]\n" + body +
                                 "[SHADER]\nc = Diffuse;\nif (c.a < 0.5) discard;\nOut = c * sin(c.x);\n";
            for (unsigned flags : {0x43801u, 0x43802u, 0x47800u}) {
                CVertexProgram *vp = new CVertexProgram();
                vp->reset();
                std::string copy = script;
                int r = vp->read_shader(&copy[0], flags);
                // GLSL takes every well-formed statement; the other
                // targets refuse one with a reason.
                if (flags == 0x43801u) {
                    EXPECT_EQ(r, 1) << vp->error_text << "\n" << script;
                } else if (r != 1) {
                    EXPECT_NE(vp->error_text[0], 0) << script;
                }
                char *vs = vp->get_string_vsh(0);
                // A vertex text is required only after a successful read; after a refusal the call
                // just has to return.
                if (r == 1) {
                    EXPECT_NE(vs, nullptr) << script;
                }
                free(vs);
                vp->Free();
                delete vp;
            }
        }
    }
}
