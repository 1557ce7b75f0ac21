// The creation operations of script variables that the readers perform
// inline: a scalar with its values, and the built-in vector and matrix
// structures, for a function's locals and for a program's globals.
#include <gtest/gtest.h>

#include "script/script_diag.h"
#include "script/script_strings.h"
#include "script/script_types.h"
#include "script_test_util.h"

namespace {

TEST(ScriptRecords, CreationOperationsFillTheirRecords) {
    LoadedScript s("{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.ok);
    Fonction *f = s.program->open;
    const int locals = f->nvars;
    position_in_script_debug = 17;
    static char text[] = "abc";
    EXPECT_EQ(f->NewVar2(rs_strdup("a"), VAR_INT, 2.5f, 7, text), locals + 1);
    EXPECT_EQ(f->NewVecteur(rs_strdup("v")), locals + 2);
    EXPECT_EQ(f->NewMatrice(rs_strdup("m")), locals + 3);
    const Variable &a = f->locals[locals];
    EXPECT_EQ(a.kind, VAR_INT);
    EXPECT_EQ(a.int_value, 7);
    EXPECT_EQ(a.initial_int, 7);
    EXPECT_EQ(a.float_value, 2.5f);
    EXPECT_EQ(a.initial_float, 2.5f);
    EXPECT_EQ(a.string_value, text);
    EXPECT_EQ(a.line, 17);

    Program *p = s.program;
    const int globals = p->nglobals;
    EXPECT_EQ(p->NewVarGlobale2(rs_strdup("g"), VAR_FLOAT, 1.5f, 3, nullptr), globals + 1);
    EXPECT_EQ(p->NewVecteur(rs_strdup("gv")), globals + 2);
    EXPECT_EQ(p->NewMatrice(rs_strdup("gm")), globals + 3);
    const Variable &g = p->globals[globals];
    EXPECT_EQ(g.kind, VAR_FLOAT);
    EXPECT_EQ(g.initial_int, 3);
    EXPECT_EQ(g.initial_float, 1.5f);
    EXPECT_EQ(g.float_value, 0.0f) << "the current value is not set";

    const struct {
        const Variable *v;
        int type, bytes;
    } structures[] = {{&f->locals[locals + 1], 0, 12}, {&f->locals[locals + 2], 1, 64},
                      {&p->globals[globals + 1], 0, 12}, {&p->globals[globals + 2], 1, 64}};
    for (const auto &c : structures) {
        SCOPED_TRACE(c.v->name);
        EXPECT_EQ(c.v->kind, VAR_STRUCT);
        EXPECT_EQ(c.v->struct_type, c.type);
        EXPECT_EQ(c.v->size, c.bytes);
        ASSERT_NE(c.v->float_storage, nullptr);
        EXPECT_EQ((void *)c.v->float_storage, (void *)c.v->int_storage);
        for (int k = 0; k < c.bytes / 4; k++) EXPECT_EQ(c.v->float_storage[k], 0.0f);
    }
    f->locals[locals].string_value = nullptr;
}

}  // namespace
