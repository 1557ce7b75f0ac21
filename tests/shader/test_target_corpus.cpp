// Every script of the corpus is translated, and each pass's GLSL programs
// are validated by glslangValidator and compiled and linked by Mesa.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"
#include "tests/glsl_check.h"

namespace {



// Takes each script from its text to a linked GL program: translation first, then both GLSL
// strings of each pass through the validator and the driver. A script that fails translation is
// reported and skipped, so the rest still run.
class Corpus : public GLWindowTest {};

TEST_F(Corpus, EveryScriptTranslatesValidatesCompilesAndLinks) {
    ASSERT_TRUE(PlatformWindowIsOpen());
    std::vector<std::string> files = CorpusFiles();
    // With an empty list the loop would check nothing and the test would still pass.
    ASSERT_GE(files.size(), 8u);
    for (const std::string &name : files) {
        std::string script = ReadFile(CorpusDir() + "/" + name);
        Translated t(script.c_str());
        if (t.result != 1) {
            char message[VP_MESSAGE_SIZE];
            // ErrorManagement takes a writable buffer, so it gets a copy.
            std::string copy = script;
            ErrorManagement(t.vp, &copy[0], message);
            ADD_FAILURE() << name << ": " << message;
            continue;
        }
        ASSERT_GE(t->get_pass_count(), 1) << name;
        for (int pass = 0; pass < t->get_pass_count(); pass++) {
            char *vs = t->get_string_vsh(pass);
            char *fs = t->get_string_psh(pass);
            ASSERT_NE(vs, nullptr);
            std::string where = name + " pass " + std::to_string(pass);
            EXPECT_EQ(ValidateGLSL(vs, "vert"), "") << where << "\n" << vs;
            // A pass may have no pixel program; the null then goes to the link step as it is.
            if (fs) {
                EXPECT_EQ(ValidateGLSL(fs, "frag"), "") << where << "\n" << fs;
            }
            EXPECT_EQ(CompileAndLinkGLSL(vs, fs), "") << where << "\n" << vs << "\n" << (fs ? fs : "");
            free(vs);
            // Both strings belong to the caller, and free accepts the null.
            free(fs);
        }
    }
}

}  // namespace
