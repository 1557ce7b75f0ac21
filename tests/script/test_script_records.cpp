// The creation operations of script variables that the readers perform
// inline: a scalar with its values, and the built-in vector and matrix
// structures, for a function's locals and for a program's globals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/script_diag.h"
#include "script/script_internal.h"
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

// The small record operations the readers and the interpreter name: the
// function name, the recursion level saved and restored, the parameters of
// a self-call filled at the saved level, the array capacities, the index
// look-up across the three tables, the step text of a for header, the quick
// int comparison, the for-step store, the diagnostics line and the pool
// release that leaves the buffers in place.
TEST(ScriptRecords, NamedRecordOperations) {
    LoadedScript s("{\nint g0;\nint g1;\nint total;\nvoid rec(int n)\n{\nint keep;\nkeep = n;\nif (n > 0)\n{\n"
                   "rec(n - 1);\n}\ntotal = total + keep;\n}\nvoid three(int a, int b, int c)\n{\nint l0;\nl0 = a + b + c;\n}\n"
                   "void OPEN()\n{\nrec(3);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    s.Run();
    EXPECT_EQ(s.Global("total")->int_value, 6);  // each level kept its own "keep"
    Fonction *rec = nullptr, *three = nullptr;
    for (Fonction *f = s.program->first; f; f = f->next) {
        if (f->name && strcmp(f->name, "rec") == 0) rec = f;
        if (f->name && strcmp(f->name, "three") == 0) three = f;
    }
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(three, nullptr);
    ASSERT_TRUE(rec->recursive);

    // A level saved and given back: locals and parameters as they were.
    const int keep = rec->QuelleVariable("keep");
    ASSERT_GE(keep, 0);
    rec->locals[keep].int_value = 5;
    rec->params[0].int_value = 9;
    rec->PUSH();
    EXPECT_EQ(rec->depth, 1);
    rec->locals[keep].int_value = -1;
    rec->params[0].int_value = -2;
    rec->POP();
    EXPECT_EQ(rec->depth, 0);
    EXPECT_EQ(rec->locals[keep].int_value, 5);
    EXPECT_EQ(rec->params[0].int_value, 9);

    // The self-call's arguments are worked out from the caller's values.
    OperationScaned *self_call = nullptr;
    for (int i = 0; i < rec->nops; i++)
        if (rec->ops[i].kind == TYPE_ACTIONREC) self_call = &rec->ops[i];
    ASSERT_NE(self_call, nullptr);
    ASSERT_TRUE(self_call->tree && self_call->tree->link);
    EXPECT_EQ(self_call->tree->kind, NODE_CALL_SELF);
    EXPECT_EQ(self_call->code, nullptr) << "a self-call gets no native code";
    rec->params[0].int_value = 4;
    rec->PUSH();
    function_in_execution = rec;
    AffecteValeursParametresFonctionTreeREC(rec, rec, self_call->tree->link);
    EXPECT_EQ(rec->params[0].int_value, 3);
    rec->POP();
    EXPECT_EQ(rec->params[0].int_value, 4);

    // Globals first, then locals, then parameters; the index does not say
    // which table it came from.
    EXPECT_EQ(three->QuelleVarIndex("g1"), 1);
    EXPECT_EQ(three->QuelleVarIndex("l0"), three->QuelleVariable("l0"));
    EXPECT_EQ(three->QuelleVarIndex("c"), 2);
    EXPECT_EQ(three->QuelleVarIndex("none"), -1);

    three->InitName("renamed");
    EXPECT_STREQ(three->name, "renamed");

    // Capacities never go below the limits the readers check.
    Program *p = s.program;
    p->SetNBArrays(10, 10);
    EXPECT_EQ(p->local_capacity, 128);
    EXPECT_EQ(p->op_capacity, 4096);
    p->SetNBArrays(200, 5000);
    EXPECT_EQ(p->local_capacity, 200);
    EXPECT_EQ(p->op_capacity, 5000);

    const struct {
        const char *header, *step;
    } steps[] = {{"i=0;i<9;i+=2", "+=2"}, {"k=9;k>0;k-=13", "-=1"}, {"i=0;i<9;i++", nullptr}, {"a=b", nullptr}};
    for (const auto &c : steps) {
        char text[64];
        snprintf(text, sizeof text, "%s", c.header);
        const char *got = getopfor(text);
        if (c.step) {
            EXPECT_STREQ(got, c.step) << c.header;
        } else {
            EXPECT_EQ(got, nullptr) << c.header;
        }
    }

    // The quick comparison of two int cells, by node kind; other kinds hold.
    int32_t a = 3, b = 5;
    OpNode left{}, right{}, cmp{};
    left.int_ptr = &a;
    right.int_ptr = &b;
    cmp.operand1 = &left;
    cmp.operand2 = &right;
    const struct {
        uint8_t kind;
        int holds;
    } kinds[] = {{NODE_EQ, 0}, {NODE_GE, 0}, {NODE_LE, 1}, {NODE_GT, 0}, {NODE_LT, 1}, {NODE_NE, 1}, {NODE_ADD, 1}};
    for (const auto &k : kinds) {
        cmp.kind = k.kind;
        EXPECT_EQ(rec->EvalueOpTreeBooleanQuick(&cmp) != 0, k.holds != 0) << (int)k.kind;
    }

    // The for-step store adds as the float store does.
    float cell = 1.5f;
    int32_t icell = 3;
    OpNode ft{}, it{};
    ft.float_ptr = &cell;
    it.int_ptr = &icell;
    rec->AffectationAddIntN2(2.25f, &ft);
    rec->AffectationAddIntN2(0.6f, &it);
    EXPECT_EQ(cell, 3.75f);
    EXPECT_EQ(icell, 3);

    SetLineDebugProg(17);
    EXPECT_EQ(position_in_script_debug_prog, 17);
    SetLineDebugProg(0);

    // A structure type's field types by name; an unknown name is reported.
    UDStructure type;
    memset(&type, 0, sizeof type);
    type.NewData(rs_strdup("count"), 1, 0);
    type.NewData(rs_strdup("speed"), 2, 4);
    EXPECT_EQ(type.GetType("count"), 1);
    EXPECT_EQ(type.GetType("speed"), 2);
    CleanDebug();
    EXPECT_EQ(type.GetType("nosuch"), -1);
    type.Free();

    char *kept = memstring();
    snprintf(kept, 8, "pool");
    FreeTabStrings();
    EXPECT_STREQ(kept, "pool");
}

}  // namespace
