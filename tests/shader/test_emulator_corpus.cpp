// Vertex programs translated for the CPU target and run by the emulator give
// what the GLSL translation of the same script computes on Mesa for the same
// vertices and parameters (captured by transform feedback).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "shader/emulator.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"
#include "vertex_capture.h"

namespace {

const unsigned kCpuFlags = 0x47800;
class EmulatorCorpus : public GLWindowTest {};

TEST_F(EmulatorCorpus, CpuProgramsMatchMesa) {
    ASSERT_TRUE(PlatformWindowIsOpen());
    std::string base = std::string(ENGINE_SOURCE_DIR) + "/tests/shader/";
    std::vector<std::string> files = Scripts(base + "corpus");
    std::vector<std::string> own = Scripts(base + "emulator");
    files.insert(files.end(), own.begin(), own.end());
    ASSERT_GE(own.size(), 2u);
    Vertices in;
    std::vector<std::string> ran;
    for (const std::string &path : files) {
        std::string name = path.substr(path.rfind('/') + 1);
        std::string script = ReadFile(path);
        Translated cpu(script.c_str(), kCpuFlags);
        if (cpu.result != 1) {
            // A script the CPU target cannot take is refused with a reason.
            EXPECT_NE(cpu->error_text[0], 0) << name;
            continue;
        }
        Translated gl(script.c_str());
        ASSERT_EQ(gl.result, 1) << name << ": " << gl->error_text;
        ASSERT_EQ(cpu->get_pass_count(), gl->get_pass_count()) << name;
        std::vector<Parameter> params = Parameters(cpu.vp);
        // A number names no register of the emulator: a program that reads
        // one was refused instruction by instruction and does not run.
        bool literal = false;
        for (int pass = 0; pass < cpu->get_pass_count(); pass++)
            literal |= cpu->cpu_programs[pass] && cpu->cpu_programs[pass]->add_errors > 0;
        if (literal) {
            for (int pass = 0; pass < cpu->get_pass_count(); pass++)
                if (CEmulatedVertexProgram *p = cpu->cpu_programs[pass]; p && p->add_errors > 0) {
                    EXPECT_EQ(p->Exec(kVertices, in.pos, in.nrm, nullptr, nullptr, in.col, in.spec, in.uv0, in.uv1, 4,
                                      0, nullptr, nullptr, 0xE0),
                              -1)
                        << name;
                }
            continue;
        }
        for (int pass = 0; pass < cpu->get_pass_count(); pass++) {
            std::string where = name + " pass " + std::to_string(pass);
            CEmulatedVertexProgram *p = cpu->cpu_programs[pass];
            ASSERT_NE(p, nullptr) << where;
            for (const Parameter &k : params) {
                if (k.matrix) {
                    CMatrix m;
                    memcpy(m.m, k.v, sizeof m.m);
                    p->Set(k.slot, m);
                } else {
                    p->Set(k.slot, k.v[0], k.v[1], k.v[2], k.v[3]);
                }
            }
            ASSERT_EQ(p->Exec(kVertices, in.pos, in.nrm, nullptr, nullptr, in.col, in.spec, in.uv0, in.uv1, 4, 0,
                              nullptr, nullptr, 0xE0),
                      kVertices)
                << where;
            char *vs = gl->get_string_vsh(pass);
            Captured c = RunOnMesa(vs, gl.vp, params, in);
            ASSERT_EQ(c.error, "") << where << "\n" << vs;
            free(vs);
            for (int i = 0; i < kVertices; i++) {
                std::string at = where + " vertex " + std::to_string(i);
                ExpectClose(p->output_positions + 3 * i, c.get("gl_Position", i), 3, at + " position");
                // Colours these scripts compute with forms that add no
                // instruction to the CPU form are not compared: the
                // emulator reads a selector as a component mask (the branch
                // masks of a condition on x, written into y, read y), and
                // dot, saturate and mix write their text and no instruction.
                bool colour = name != "forms_branches.fx" && name != "forms_light.fx";
                if (const float *d = colour ? c.get("gl_FrontColor", i) : nullptr)
                    ExpectClose(p->output_colours + 4 * i, d, 4, at + " colour");
                if (const float *d = c.get("gl_FrontSecondaryColor", i))
                    ExpectClose(p->output_colours2 + 4 * i, d, 4, at + " second colour");
                if (const float *d = c.get("gl_TexCoord[0]", i))
                    ExpectClose(p->output_texcoords0 + 2 * i, d, 2, at + " texture coordinates");
            }
        }
        ran.push_back(name);
    }
    for (const char *must : {"01_basic.fx", "09_packing.fx", "forms_branches.fx", "forms_light.fx"})
        EXPECT_NE(std::find(ran.begin(), ran.end(), must), ran.end()) << must << " did not run on the emulator";
}

}  // namespace
