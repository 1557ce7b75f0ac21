// Every code template: its length, that all placeholders are patched, that
// the bytes decode into whole instructions, and for a table of cases the
// exact instructions as objdump reads them.
#include <gtest/gtest.h>

#include <functional>

#include "script/codegen_compile.h"
#include "script/codegen_templates.h"
#include "tests/script/codegen_test_util.h"

namespace {

// Distinct fake operand addresses; their bytes never form a marker.
template <typename T>
T *P(int n) {
    // Puts n in both the high and the low half of the address, so P(1) is 0x100000000010 and P(2)
    // is 0x200000000020. The number of an operand can then be read straight out of a disassembled
    // line, and a patch that wrote only the low half would show. Nothing lies at these addresses:
    // they may only be handed to templates that store the pointer in the code, because the tests
    // measure and disassemble that code and do not run it.
    return (T *)(uintptr_t)(0x0000100000000000ull * n + 0x10 * n);
}
// The shorthands differ only in pointer type: I(2), F(2) and IP(2) are the same address. The type
// has to match the template's parameter, while the number alone identifies the operand in the
// listings.
#define I(n) P<int>(n)
#define F(n) P<float>(n)
#define U(n) P<uchar>(n)
#define IP(n) P<int *>(n)
#define FP(n) P<float *>(n)
#define CP(n) P<char *>(n)
#define VP(n) P<void>(n)

// These two need real storage, unlike the fake operands, because the static templates read through
// the pointer while emitting and put the value into the code. The listings depend on the numbers:
// code_supiistatic compares with 0x7, and code_intfloatptrstatic stores 2.5 as the int 0x2.
// Changing a value here means changing those lines.
int cint = 7;       // constants read when code is generated
float cfloat = 2.5f;

struct Case {
    // The spelling of the template function itself, made by the C macro. FindCase matches it
    // against the names in the listings, so it also has to be unique across both tables.
    const char *name;
    // Expected size in bytes, which must equal the emitter's return value. It can be added up from
    // the instructions: code_fld is a 10-byte movabs and a 2-byte fld, so 12, and
    // code_floatfloatadd is three such pairs, so 36.
    int length;
    // Writes the template at the given buffer with its operands already bound and returns the
    // number of bytes written. It can be called repeatedly, and the tests do so with different
    // buffers.
    std::function<int(uchar *)> emit;
};

// One name gives both the label and the call, so a row cannot report one template while running
// another. The ## before __VA_ARGS__ removes the comma when a template takes no operands, as in
// C(code_faddp, 2). The lambda captures nothing, so every operand must be a constant expression or
// a global such as cint.
#define C(name, len, ...) {#name, len, [](uchar *d) { return name(d, ##__VA_ARGS__); }}

// In rows that store a result, operand 1 is usually the destination and the higher numbers are the
// sources, which keeps the listings readable. Bare numbers such as 3 and 5 are struct offsets and
// strides, not addresses. A length of 0, as for code_float_return_stack, means that the template
// emits nothing and still has to return that. When a template changes size, its row here and any
// jump targets in its listing change together.
const Case cases[] = {
    // Calls and returns.
    C(code_return_func, 12, I(1)), C(code_addcall, 32, VP(1), VP(2)), C(code_addcallfloat, 48, VP(1), VP(2)),
    // Loads.
    C(code_floatstructvalueint, 50, F(1), I(2), 3, I(4), 5),
    C(code_floatstructvaluefloat, 50, F(1), F(2), 3, I(4), 5),
    C(code_floatstructvalueint_p, 60, F(1), IP(2), 3, I(4), 5),
    C(code_floatstructvaluefloat_p, 60, F(1), FP(2), 3, I(4), 5),
    C(code_floatstructvalueintzero, 24, F(1), I(2), 3), C(code_floatstructvaluefloatzero, 24, F(1), F(2), 3),
    C(code_floatstructvalueint_pzero, 38, F(1), IP(2), 3), C(code_floatstructvaluefloat_pzero, 38, F(1), FP(2), 3),
    C(code_intstructvalueint, 50, I(1), I(2), 3, I(4), 5),
    C(code_intstructvaluefloat, 53, I(1), F(2), 3, I(4), 5),
    C(code_intstructvalueint_p, 58, I(1), IP(2), 3, I(4), 5),
    C(code_intstructvaluefloat_p, 61, I(1), FP(2), 3, I(4), 5),
    C(code_intstructvalueintzero, 26, I(1), I(2), 3), C(code_intstructvaluefloatzero, 24, I(1), F(2), 3),
    C(code_intstructvalueint_pzero, 38, I(1), IP(2), 3), C(code_intstructvaluefloat_pzero, 38, I(1), FP(2), 3),
    C(code_tabintintptr, 36, I(1), I(2), I(3)), C(code_tabfloatfloatptr, 36, F(1), F(2), I(3)),
    C(code_tabfloatintptr, 39, F(1), I(2), I(3)), C(code_tabintfloatptr, 39, I(1), F(2), I(3)),
    C(code_tabintintptr_p, 39, I(1), IP(2), I(3)), C(code_tabfloatfloatptr_p, 39, F(1), FP(2), I(3)),
    C(code_tabfloatintptr_p, 42, F(1), IP(2), I(3)), C(code_tabintfloatptr_p, 42, I(1), FP(2), I(3)),
    C(code_strintptr, 40, I(1), CP(2), I(3)), C(code_strfloatptr, 47, F(1), CP(2), I(3)),
    // Moves and constants.
    C(code_intintptr, 26, I(1), I(2)), C(code_floatintptr, 24, F(1), I(2)), C(code_intfloatptr, 24, I(1), F(2)),
    C(code_floatfloatptr, 24, F(1), F(2)), C(code_intintptrstatic, 16, I(1), &cint),
    C(code_floatfloatptrstatic, 16, F(1), &cfloat), C(code_floatintptrstatic, 16, F(1), &cint),
    C(code_intfloatptrstatic, 16, I(1), &cfloat), C(code_ptrptrstatic, 16, P<unsigned>(1), 9u),
    C(code_ptrptrstatic64, 25, P<unsigned>(1), P<unsigned>(2)), C(code_setzero, 16, I(1)),
    // Arithmetic.
    C(code_intintadd, 38, I(1), I(2), I(3)), C(code_floatfloatadd, 36, F(1), F(2), F(3)),
    C(code_floatintadd, 36, F(1), F(2), I(3)), C(code_floatfloatintadd, 36, F(1), F(2), I(3)),
    C(code_floatintintadd, 36, F(1), I(2), I(3)), C(code_floatintfloatadd, 36, F(1), I(2), F(3)),
    C(code_intfloatfloatadd, 36, I(1), F(2), F(3)), C(code_intfloatintadd, 36, I(1), F(2), I(3)),
    C(code_intintfloatadd, 36, I(1), I(2), F(3)), C(code_intintsub, 32, I(1), I(2), I(3)),
    C(code_floatfloatsub, 36, F(1), F(2), F(3)), C(code_floatintsub, 36, F(1), F(2), I(3)),
    C(code_intintmul, 38, I(1), I(2), I(3)), C(code_floatfloatmul, 36, F(1), F(2), F(3)),
    C(code_floatintintmul, 36, F(1), I(2), I(3)), C(code_floatfloatintmul, 36, F(1), F(2), I(3)),
    C(code_floatintfloatmul, 36, F(1), I(2), F(3)), C(code_intfloatfloatmul, 36, I(1), F(2), F(3)),
    C(code_intfloatintmul, 36, I(1), F(2), I(3)), C(code_intintfloatmul, 36, I(1), I(2), F(3)),
    C(code_intintdiv, 59, I(1), I(2), I(3)), C(code_floatfloatdiv, 36, F(1), F(2), F(3)),
    C(code_floatintintdiv, 36, F(1), I(2), I(3)), C(code_floatfloatintdiv, 36, F(1), F(2), I(3)),
    C(code_floatintfloatdiv, 36, F(1), I(2), F(3)), C(code_intintmodulo, 61, I(1), I(2), I(3)),
    C(code_intintshl, 34, I(1), I(2), I(3)), C(code_intintshr, 34, I(1), I(2), I(3)),
    C(code_floatintintshl, 41, F(1), I(2), I(3)), C(code_floatintintshr, 41, F(1), I(2), I(3)),
    // Maths.
    C(code_floatfloatabs, 26, F(1), F(2)), C(code_floatfloatsinp, 26, F(1), F(2)),
    C(code_floatfloatcosp, 26, F(1), F(2)), C(code_floatfloatsqrt, 26, F(1), F(2)),
    C(code_floatfloattan, 32, F(1), F(2)), C(code_floatfloatsinquick, 165, F(1), F(2)),
    C(code_floatfloatsin, 227, F(1), F(2)), C(code_floatfloatcosquick, 177, F(1), F(2)),
    C(code_floatfloatcos, 239, F(1), F(2)), C(code_floatintabs, 26, F(1), I(2)),
    C(code_floatintsin, 26, F(1), I(2)), C(code_floatintcos, 26, F(1), I(2)), C(code_floatintsqrt, 26, F(1), I(2)),
    C(code_floatinttan, 32, F(1), I(2)), C(code_fldfloatabs, 2), C(code_fldfloatsinp, 2), C(code_fldfloatcosp, 2),
    C(code_fldfloatsqrt, 2), C(code_fldfloatsinquick, 141), C(code_fldfloatsin, 203),
    C(code_fldfloatcosquick, 153), C(code_fldfloatcos, 215), C(code_fldintabs, 14, I(1)),
    C(code_fldintsin, 14, I(1)), C(code_fldintcos, 14, I(1)), C(code_fldintsqrt, 14, I(1)),
    // x87 stack.
    C(code_fld, 12, F(1)), C(code_fild, 12, I(1)), C(code_fstp, 12, F(1)), C(code_fistp, 12, I(1)),
    C(code_fldistp, 24, F(1), I(2)), C(code_fadd, 12, F(1)), C(code_fsub, 12, F(1)), C(code_fmul, 12, F(1)),
    C(code_fdiv, 12, F(1)), C(code_fiadd, 12, I(1)), C(code_fisub, 12, I(1)), C(code_fimul, 12, I(1)),
    C(code_fidiv, 12, I(1)), C(code_faddp, 2), C(code_fsubp, 2), C(code_fmulp, 2), C(code_fdivp, 2),
    C(code_fldstructvalueint, 36, I(1), 3, I(2), 5), C(code_fldstructvaluefloat, 36, F(1), 3, I(2), 5),
    C(code_fldstructvalueint_p, 44, IP(1), 3, I(2), 5), C(code_fldstructvaluefloat_p, 44, FP(1), 3, I(2), 5),
    C(code_fldstructvalueintzero, 12, I(1), 3), C(code_fldstructvaluefloatzero, 12, F(1), 3),
    C(code_fldstructvalueint_pzero, 26, IP(1), 3), C(code_fldstructvaluefloat_pzero, 26, FP(1), 3),
    C(code_fldtabintptr, 27, I(1), I(2)), C(code_fldtabfloatptr, 27, F(1), I(2)),
    C(code_fldtabintptr_p, 30, IP(1), I(2)), C(code_fldtabfloatptr_p, 30, FP(1), I(2)),
    C(code_fildstrptr, 45, F(1), CP(2), I(3)), C(code_fstpsave, 12, VP(1)), C(code_fldsave, 12, VP(1)),
    // Comparisons and logic.
    C(code_sup, 17, U(1)), C(code_inf, 17, U(1)), C(code_supeq, 17, U(1)), C(code_infeq, 17, U(1)),
    C(code_supii, 39, U(1), I(2), I(3)), C(code_infii, 39, U(1), I(2), I(3)),
    C(code_supiieq, 39, U(1), I(2), I(3)), C(code_infiieq, 39, U(1), I(2), I(3)),
    C(code_equal, 39, U(1), I(2), I(3)), C(code_notequal, 39, U(1), I(2), I(3)),
    C(code_supiistatic, 32, U(1), I(2), &cint), C(code_infiistatic, 32, U(1), I(2), &cint),
    C(code_supiistaticeq, 32, U(1), I(2), &cint), C(code_infiistaticeq, 32, U(1), I(2), &cint),
    C(code_equalstatic, 32, U(1), I(2), &cint), C(code_notequalstatic, 32, U(1), I(2), &cint),
    C(code_and, 38, U(1), U(2), U(3)), C(code_or, 38, U(1), U(2), U(3)), C(code_setjump, 13, U(1)),
    // Compound store-backs and call results.
    C(code_addfstp, 14, F(1)), C(code_addfistp, 14, I(1)), C(code_subfstp, 14, F(1)),
    C(code_subfistp, 14, I(1)), C(code_int_return_int, 14, I(1)), C(code_int_return_float, 18, F(1)),
    C(code_float_return_int, 12, I(1)), C(code_float_return_float, 12, F(1)),
    C(code_int_return_stack, 16, I(1)), C(code_float_return_stack, 0),
};

// The element stores, with their parameter twins.
#define STORES(prefix, add1, add2)                                                                  \
    C(code_##prefix##storechardii, 44, VP(1), I(2), I(3)),                                          \
        C(code_##prefix##storechardif, 68, VP(1), I(2), F(3)),                                      \
        C(code_##prefix##storeeaxchardi, 32, VP(1), I(2)),                                          \
        C(code_##prefix##storeeaxchardf, 56, VP(1), F(2)),                                          \
        C(code_##prefix##storeintdii, 48, VP(1), I(2), I(3)),                                       \
        C(code_##prefix##storeintdif, 72, VP(1), I(2), F(3)),                                       \
        C(code_##prefix##storeeaxintdi, 36, VP(1), I(2)), C(code_##prefix##storeeaxintdf, 60, VP(1), F(2)), \
        C(code_##prefix##storefloatdii, 48 + add1, VP(1), I(2), I(3)),                              \
        C(code_##prefix##storefloatdif, 48 + add1, VP(1), I(2), F(3)),                              \
        C(code_##prefix##storeeaxfloatdi, 36 + add1, VP(1), I(2)),                                  \
        C(code_##prefix##storeeaxfloatdf, 36 + add1, VP(1), F(2)),                                  \
        C(code_##prefix##storeintstructf, 45 + add2, VP(1), F(2), 5),                               \
        C(code_##prefix##storefloatstructf, 45 + add2, VP(1), F(2), 5)

// Six sets of the same 14 stores, and their order is part of the test: the three plain sets come
// first, then their p_ twins in the same order, so a twin lies exactly three sets further on. The
// extra 2 bytes of the add and sub sets are the added x87 instruction, for example the fadd in
// code_addstorefloatstructf, 47 bytes instead of 45. code_addstoreintdif stays at 72, because its
// final add to memory is as long as a mov.
const Case stores[] = {STORES(, 0, 0),      STORES(add, 2, 2),   STORES(sub, 2, 2),
                       STORES(p_, 0, 0),    STORES(p_add, 2, 2), STORES(p_sub, 2, 2)};

// Emits every case into one buffer, each followed by an int3, and checks the
// lengths and markers; one disassembly then shows that each case decodes into
// whole instructions ending exactly at its length.
void CheckCases(const Case *list, int count) {
    // Code of all cases back to back, with one 0xCC after each, so that the disassembler has to be
    // run only once per table.
    std::vector<uchar> all;
    // Offset in the joined buffer of the 0xCC that follows each case, by the index of the case in
    // the list.
    std::vector<int> ends;
    for (int i = 0; i < count; i++) {
        const Case &c = list[i];
        SCOPED_TRACE(c.name);
        uchar buf[512];
        // The filler makes an overrun visible: if the emitter stays within the length it returns,
        // the byte at buf[n] is still 0xCC. The buffer leaves ample room, as the longest template
        // in the tables has 239 bytes.
        memset(buf, 0xCC, sizeof buf);
        int n = c.emit(buf);
        EXPECT_EQ(n, c.length);
        EXPECT_EQ(buf[n], 0xCC) << "wrote past its length";
        // Looks only at the n emitted bytes. A marker left there would be a template with one more
        // placeholder than its emitter patches, and the running program would use the marker as an
        // operand.
        EXPECT_FALSE(HasMarker(buf, n)) << "placeholder left unpatched";
        all.insert(all.end(), buf, buf + n);
        // Taken before the 0xCC is appended, so it is the offset of that int3 itself. The first
        // case has 12 bytes and gives 12; the second starts at 13, has 32 bytes and gives 45.
        ends.push_back((int)all.size());
        all.push_back(0xCC);
    }
    // The last argument asks for the offset in front of each instruction, which the search below
    // needs. The listing test leaves it out, since its texts carry no offsets.
    std::string text = Disassemble(all.data(), (int)all.size(), true);
    // objdump prints (bad) for bytes that are no instruction. This alone is not enough, because a
    // template with a wrong length may still decode into valid but different instructions; the
    // marks below catch that.
    EXPECT_EQ(text.find("(bad)"), std::string::npos);
    for (int i = 0; i < count; i++) {
        char mark[32];
        // The line expected for the separator, with its offset in hex: for the case ending at 45
        // it is "2d: int3". If the last instruction of a template were cut short, the decoder
        // would take the 0xCC as one of its operand bytes and this line would be absent. The
        // leading newline ties the match to a whole line, so that 2d is not found inside 12d; the
        // text gets one too, for its first line.
        snprintf(mark, sizeof mark, "\n%x: int3\n", ends[i]);
        EXPECT_NE(("\n" + text).find(mark), std::string::npos) << list[i].name << " does not decode to its length";
    }
}

TEST(CodegenTemplates, EveryTemplateHasItsLengthAndIsFullyPatched) {
    CheckCases(cases, sizeof cases / sizeof cases[0]);
    CheckCases(stores, sizeof stores / sizeof stores[0]);
}

TEST(CodegenTemplates, ParameterTwinsEmitTheSameBytes) {
    // The number of rows in STORES. It has to follow when a store is added there, or the index
    // arithmetic below pairs unrelated templates.
    const int per = 14;
    for (int set = 0; set < 3; set++) {
        for (int i = 0; i < per; i++) {
            // For set 1 and i 0 this pairs stores[14], code_addstorechardii, with stores[56],
            // code_p_addstorechardii. Both rows bind the same fake operands, so any difference in
            // the bytes comes from the templates.
            const Case &a = stores[set * per + i], &b = stores[(set + 3) * per + i];
            // Enough for the stores, whose longest form has 72 bytes, but not for the maths
            // templates.
            uchar x[128], y[128];
            int n = a.emit(x), m = b.emit(y);
            // Must stop the test on a mismatch, because the comparison that follows uses the one
            // length for both buffers.
            ASSERT_EQ(n, m) << a.name;
            EXPECT_EQ(memcmp(x, y, n), 0) << a.name << " / " << b.name;
        }
    }
}


// Instructions as objdump reads them for a table of cases; {NAME} stands for
// the address of a process-wide cell.
struct Listing {
    // Has to be the name of a row in cases or stores; the operands are taken from that row and are
    // not repeated here.
    const char *name;
    // One instruction per line, each ending in a newline, with addresses as P builds them. Jump
    // targets are offsets from the start of the piece. In code_fldfloatsinquick the target 0x8d is
    // 141, the length of the template, so the jump leaves the piece and skips only the sign change
    // when the quotient is even.
    const char *text;
};

// The division rows pin down results that idiv cannot give. A zero divisor yields 0xf423f, which
// is 999999, for the quotient and 0 for the remainder. A divisor of -1 is handled by neg, or by a
// remainder of 0, since idiv faults on the smallest int divided by -1. Struct rows show how
// offsets are folded: code_intstructvalueint turns stride 5 into 0x14 bytes and adds 3 elements to
// the base, giving 0x20000000002c, while the _p forms keep 5 and 3 and scale by 4 in the address.
const Listing listings[] = {
    {"code_addcallfloat",
         "push rdi\n"
         "sub rsp,0x10\n"
         "movabs rax,0x100000000010\n"
         "movabs rdi,0x200000000020\n"
         "call rax\n"
         "movabs rdi,{RETF}\n"
         "movss DWORD PTR [rdi],xmm0\n"
         "fld DWORD PTR [rdi]\n"
         "add rsp,0x10\n"
         "pop rdi\n"},
    {"code_floatstructvalueint_p",
         "push rdx\n"
         "push rbx\n"
         "movabs rax,0x400000000040\n"
         "mov edx,DWORD PTR [rax]\n"
         "xor rax,rax\n"
         "mov eax,0x5\n"
         "imul eax,edx\n"
         "movabs rdx,0x200000000020\n"
         "add eax,0x3\n"
         "mov rbx,QWORD PTR [rdx]\n"
         "movabs rdx,0x100000000010\n"
         "fild DWORD PTR [rbx+rax*4]\n"
         "fstp DWORD PTR [rdx]\n"
         "pop rbx\n"
         "pop rdx\n"},
    {"code_intstructvalueint",
         "push rbx\n"
         "movabs rax,0x400000000040\n"
         "xor rbx,rbx\n"
         "mov ebx,DWORD PTR [rax]\n"
         "xor rax,rax\n"
         "mov eax,0x14\n"
         "imul eax,ebx\n"
         "movabs rbx,0x20000000002c\n"
         "mov eax,DWORD PTR [rbx+rax*1]\n"
         "movabs ds:0x100000000010,eax\n"
         "pop rbx\n"},
    {"code_tabintfloatptr_p",
         "push rbx\n"
         "movabs rax,0x200000000020\n"
         "mov rbx,QWORD PTR [rax]\n"
         "xor rax,rax\n"
         "movabs eax,ds:0x300000000030\n"
         "fld DWORD PTR [rbx+rax*4]\n"
         "movabs rax,0x100000000010\n"
         "fistp DWORD PTR [rax]\n"
         "pop rbx\n"},
    {"code_strfloatptr",
         "push rbx\n"
         "movabs rbx,0x200000000020\n"
         "mov rbx,QWORD PTR [rbx]\n"
         "xor rax,rax\n"
         "movabs eax,ds:0x300000000030\n"
         "movzx eax,BYTE PTR [rbx+rax*1]\n"
         "movabs rbx,0x100000000010\n"
         "mov DWORD PTR [rbx],eax\n"
         "fild DWORD PTR [rbx]\n"
         "fstp DWORD PTR [rbx]\n"
         "pop rbx\n"},
    {"code_intfloatptrstatic",
         "movabs rax,0x100000000010\n"
         "mov DWORD PTR [rax],0x2\n"},
    {"code_ptrptrstatic64",
         "push rbx\n"
         "movabs rax,0x100000000010\n"
         "movabs rbx,0x200000000020\n"
         "mov QWORD PTR [rax],rbx\n"
         "pop rbx\n"},
    {"code_intfloatintmul",
         "movabs rax,0x200000000020\n"
         "fld DWORD PTR [rax]\n"
         "movabs rax,0x300000000030\n"
         "fimul DWORD PTR [rax]\n"
         "movabs rax,0x100000000010\n"
         "fistp DWORD PTR [rax]\n"},
    {"code_intintdiv",
         "push rbx\n"
         "push rdx\n"
         "xor rdx,rdx\n"
         "movabs eax,ds:0x200000000020\n"
         "movabs rbx,0x300000000030\n"
         "cmp DWORD PTR [rbx],0x0\n"
         "jne 0x24\n"
         "mov eax,0xf423f\n"
         "jmp 0x30\n"
         "cmp DWORD PTR [rbx],0xffffffff\n"
         "jne 0x2d\n"
         "neg eax\n"
         "jmp 0x30\n"
         "cdq\n"
         "idiv DWORD PTR [rbx]\n"
         "pop rdx\n"
         "pop rbx\n"
         "movabs ds:0x100000000010,eax\n"},
    {"code_intintmodulo",
         "push rbx\n"
         "push rdx\n"
         "xor edx,edx\n"
         "movabs eax,ds:0x200000000020\n"
         "cdq\n"
         "movabs rbx,0x300000000030\n"
         "cmp DWORD PTR [rbx],0x0\n"
         "jne 0x24\n"
         "mov edx,0x0\n"
         "jmp 0x2f\n"
         "cmp DWORD PTR [rbx],0xffffffff\n"
         "jne 0x2d\n"
         "xor edx,edx\n"
         "jmp 0x2f\n"
         "idiv DWORD PTR [rbx]\n"
         "movabs rbx,0x100000000010\n"
         "mov DWORD PTR [rbx],edx\n"
         "pop rdx\n"
         "pop rbx\n"},
    {"code_intintshl",
         "push rcx\n"
         "movabs rax,0x300000000030\n"
         "mov ecx,DWORD PTR [rax]\n"
         "movabs eax,ds:0x200000000020\n"
         "shl eax,cl\n"
         "movabs ds:0x100000000010,eax\n"
         "pop rcx\n"},
    {"code_floatintintshr",
         "push rcx\n"
         "movabs eax,ds:0x200000000020\n"
         "movabs rcx,0x300000000030\n"
         "mov ecx,DWORD PTR [rcx]\n"
         "sar eax,cl\n"
         "movabs rcx,0x100000000010\n"
         "mov DWORD PTR [rcx],eax\n"
         "fild DWORD PTR [rcx]\n"
         "fstp DWORD PTR [rcx]\n"
         "pop rcx\n"},
    {"code_floatfloattan",
         "movabs rax,0x200000000020\n"
         "fld DWORD PTR [rax]\n"
         "fcos\n"
         "fld DWORD PTR [rax]\n"
         "fsin\n"
         "fdivrp st(1),st\n"
         "movabs rax,0x100000000010\n"
         "fstp DWORD PTR [rax]\n"},
    {"code_fldfloatsinquick",
         "movabs rax,{PI}\n"
         "fdiv DWORD PTR [rax]\n"
         "movabs rax,{INT}\n"
         "fist DWORD PTR [rax]\n"
         "movabs rax,{INT}\n"
         "fisub DWORD PTR [rax]\n"
         "movabs rax,{PI}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{ROUND}\n"
         "fst DWORD PTR [rax]\n"
         "fabs\n"
         "movabs rax,{ABS}\n"
         "fst DWORD PTR [rax]\n"
         "movabs rax,{ROUND}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{C}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{ROUND}\n"
         "fld DWORD PTR [rax]\n"
         "movabs rax,{B}\n"
         "fmul DWORD PTR [rax]\n"
         "faddp st(1),st\n"
         "movabs rax,{INT}\n"
         "and DWORD PTR [rax],0x1\n"
         "je 0x8d\n"
         "fchs\n"},
    {"code_fldfloatcos",
         "movabs rax,{PIsur2}\n"
         "fsub DWORD PTR [rax]\n"
         "movabs rax,{PI}\n"
         "fdiv DWORD PTR [rax]\n"
         "movabs rax,{INT}\n"
         "fist DWORD PTR [rax]\n"
         "movabs rax,{INT}\n"
         "fisub DWORD PTR [rax]\n"
         "movabs rax,{PI}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{ROUND}\n"
         "fst DWORD PTR [rax]\n"
         "fabs\n"
         "movabs rax,{ABS}\n"
         "fst DWORD PTR [rax]\n"
         "movabs rax,{ROUND}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{C}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{ROUND}\n"
         "fld DWORD PTR [rax]\n"
         "movabs rax,{B}\n"
         "fmul DWORD PTR [rax]\n"
         "faddp st(1),st\n"
         "movabs rax,{ABS}\n"
         "fst DWORD PTR [rax]\n"
         "fabs\n"
         "movabs rax,{ABS}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{ABS}\n"
         "fsub DWORD PTR [rax]\n"
         "movabs rax,{P}\n"
         "fmul DWORD PTR [rax]\n"
         "movabs rax,{ABS}\n"
         "fadd DWORD PTR [rax]\n"
         "movabs rax,{INT}\n"
         "and DWORD PTR [rax],0x1\n"
         "je 0xd7\n"
         "fchs\n"},
    {"code_fldstructvaluefloat_p",
         "push rbx\n"
         "xor rax,rax\n"
         "mov eax,0x5\n"
         "movabs rbx,0x200000000020\n"
         "imul eax,DWORD PTR [rbx]\n"
         "movabs rbx,0x100000000010\n"
         "mov rbx,QWORD PTR [rbx]\n"
         "add eax,0x3\n"
         "fld DWORD PTR [rbx+rax*4]\n"
         "pop rbx\n"},
    {"code_fldtabintptr_p",
         "push rbx\n"
         "xor rax,rax\n"
         "movabs eax,ds:0x200000000020\n"
         "movabs rbx,0x100000000010\n"
         "mov rbx,QWORD PTR [rbx]\n"
         "fild DWORD PTR [rbx+rax*4]\n"
         "pop rbx\n"},
    {"code_fildstrptr",
         "push rbx\n"
         "movabs rbx,0x200000000020\n"
         "xor rax,rax\n"
         "mov rbx,QWORD PTR [rbx]\n"
         "movabs eax,ds:0x300000000030\n"
         "movzx eax,BYTE PTR [rbx+rax*1]\n"
         "movabs rbx,0x100000000010\n"
         "mov DWORD PTR [rbx],eax\n"
         "fild DWORD PTR [rbx]\n"
         "pop rbx\n"},
    {"code_fldsave",
         "movabs rax,0x100000000010\n"
         "fld TBYTE PTR [rax]\n"},
    {"code_infeq",
         "movabs rax,0x100000000010\n"
         "fcomip st,st(1)\n"
         "setae BYTE PTR [rax]\n"
         "fstp st(0)\n"},
    {"code_supiistatic",
         "push rbx\n"
         "movabs rbx,0x200000000020\n"
         "mov eax,DWORD PTR [rbx]\n"
         "cmp eax,0x7\n"
         "movabs rbx,0x100000000010\n"
         "setg BYTE PTR [rbx]\n"
         "pop rbx\n"},
    {"code_or",
         "push rbx\n"
         "movabs rbx,0x200000000020\n"
         "mov al,BYTE PTR [rbx]\n"
         "movabs rbx,0x300000000030\n"
         "or al,BYTE PTR [rbx]\n"
         "movabs rbx,0x100000000010\n"
         "mov BYTE PTR [rbx],al\n"
         "pop rbx\n"},
    {"code_setjump",
         "movabs rax,0x100000000010\n"
         "movzx eax,BYTE PTR [rax]\n"},
    {"code_subfistp",
         "movabs rax,0x100000000010\n"
         "fisubr DWORD PTR [rax]\n"
         "fisttp DWORD PTR [rax]\n"},
    {"code_int_return_float",
         "push rbx\n"
         "movabs rbx,0x100000000010\n"
         "mov DWORD PTR [rbx],eax\n"
         "fild DWORD PTR [rbx]\n"
         "fstp DWORD PTR [rbx]\n"
         "pop rbx\n"},
    {"code_storechardii",
         "push rdx\n"
         "movabs rax,0x100000000010\n"
         "mov rdx,QWORD PTR [rax]\n"
         "xor rax,rax\n"
         "movabs eax,ds:0x200000000020\n"
         "add rdx,rax\n"
         "movabs rax,0x300000000030\n"
         "mov al,BYTE PTR [rax]\n"
         "mov BYTE PTR [rdx],al\n"
         "pop rdx\n"},
    {"code_storefloatdif",
         "push rdx\n"
         "movabs rax,0x200000000020\n"
         "xor rdx,rdx\n"
         "mov edx,DWORD PTR [rax]\n"
         "shl rdx,0x2\n"
         "movabs rax,0x100000000010\n"
         "add rdx,QWORD PTR [rax]\n"
         "movabs rax,0x300000000030\n"
         "fld DWORD PTR [rax]\n"
         "fstp DWORD PTR [rdx]\n"
         "pop rdx\n"},
    {"code_addstoreintdif",
         "push rdx\n"
         "xor rax,rax\n"
         "movabs eax,ds:0x200000000020\n"
         "mov rdx,rax\n"
         "shl rdx,0x2\n"
         "movabs rax,0x100000000010\n"
         "add rdx,QWORD PTR [rax]\n"
         "movabs rax,0x300000000030\n"
         "fld DWORD PTR [rax]\n"
         "movabs rax,{TEMP}\n"
         "fisttp DWORD PTR [rax]\n"
         "movabs rax,{TEMP}\n"
         "mov eax,DWORD PTR [rax]\n"
         "add DWORD PTR [rdx],eax\n"
         "pop rdx\n"},
    {"code_addstorefloatstructf",
         "push rdx\n"
         "xor rdx,rdx\n"
         "mov edx,0x5\n"
         "imul rdx,rax\n"
         "shl rdx,0x2\n"
         "movabs rax,0x200000000020\n"
         "fld DWORD PTR [rax]\n"
         "movabs rax,0x100000000010\n"
         "add rdx,rax\n"
         "fadd DWORD PTR [rdx]\n"
         "fstp DWORD PTR [rdx]\n"
         "pop rdx\n"},
    {"code_substoreeaxfloatdi",
         "push rdx\n"
         "mov rdx,rax\n"
         "shl rdx,0x2\n"
         "movabs rax,0x100000000010\n"
         "add rdx,QWORD PTR [rax]\n"
         "movabs rax,0x200000000020\n"
         "fld DWORD PTR [rdx]\n"
         "fisub DWORD PTR [rax]\n"
         "fstp DWORD PTR [rdx]\n"
         "pop rdx\n"},
    {"code_substoreintstructf",
         "push rdx\n"
         "xor rdx,rdx\n"
         "mov edx,0x5\n"
         "imul rdx,rax\n"
         "shl rdx,0x2\n"
         "movabs rax,0x100000000010\n"
         "add rdx,rax\n"
         "fild DWORD PTR [rdx]\n"
         "movabs rax,0x200000000020\n"
         "fsub DWORD PTR [rax]\n"
         "fisttp DWORD PTR [rdx]\n"
         "pop rdx\n"},
};

// Fills in the addresses at run time because the cells are ordinary variables whose place is not
// known when the listings are written and may change from run to run. The text is taken by value,
// so the table stays as it is. A token that is not in the list remains in the text and makes the
// comparison fail.
std::string WithCells(std::string text) {
    struct {
        const char *token;
        const void *cell;
    } cells[] = {{"{ABS}", &VAL_ABS},     {"{B}", &VAL_B},         {"{C}", &VAL_C},
                 {"{INT}", &VAL_INT},     {"{P}", &VAL_P},         {"{PI}", &VAL_PI},
                 {"{PIsur2}", &VAL_PIsur2}, {"{ROUND}", &VAL_ROUND}, {"{TEMP}", &script_code_temp_value},
                 {"{RETF}", &temporary_value_return_float}};
    for (auto &c : cells) {
        char hex[32];
        // Lower-case hex with 0x and without leading zeros, to match the way objdump prints an
        // immediate.
        snprintf(hex, sizeof hex, "0x%lx", (unsigned long)(uintptr_t)c.cell);
        // Searches from the start again after each replacement, since a cell can occur several
        // times: {INT} stands three times in code_fldfloatsinquick. The loop ends because the hex
        // text contains no token. The closing brace keeps {P} from matching the beginning of {PI}.
        for (size_t at; (at = text.find(c.token)) != std::string::npos;) text.replace(at, strlen(c.token), hex);
    }
    return text;
}

// Goes through both tables in turn and returns a pointer into them, so the caller must not free
// it. An unknown name gives null, which the listing test turns into a failure that names the
// listing.
const Case *FindCase(const char *name) {
    for (const Case &c : cases)
        if (!strcmp(c.name, name)) return &c;
    for (const Case &c : stores)
        if (!strcmp(c.name, name)) return &c;
    return nullptr;
}

// Ties the two tables together: the row supplies the bytes, the listing the expected reading.
// Comparing the whole text also catches changes that keep the length, such as swapped operands or
// another condition code, which the length test would pass.
TEST(CodegenTemplates, InstructionsAsDisassembled) {
    for (const Listing &l : listings) {
        const Case *c = FindCase(l.name);
        // Ends the test at once, since the next step calls through the pointer.
        ASSERT_NE(c, nullptr) << l.name;
        uchar buf[512];
        int n = c->emit(buf);
        EXPECT_EQ(Disassemble(buf, n), WithCells(l.text)) << l.name;
    }
}

}  // namespace

// The patch operations: each marker takes its value in place, the 8-byte
// int and float forms zero-extend, and successive patches go forward from
// the cursor the last one left. The piece allocators give zeroed pieces of
// the asked size.
TEST(CodegenTemplates, PatchOperationsAndPieceAllocation) {
    // Held in variables because memcpy and memcmp below need an address to read the marker from.
    const uint64_t m64 = CODE_MARK64;
    const uint32_t m32 = CODE_MARK32;
    const struct {
        const char *what;
        // Receives the buffer and its size and patches one marker. It is given no position; that
        // comes from the shared cursor.
        std::function<void(uchar *, int)> patch;
        // Size in bytes of both the marker and the value, 4 or 8. It selects which marker is laid
        // out and how many bytes are compared.
        int width;
        // The value in memory order, lowest byte first: 1.5f has the bits 0x3FC00000 and so reads
        // 00 00 C0 3F. The int row uses -1 because a sign-extended value would fill all eight
        // bytes with FF, whereas the expected upper four are 0.
        std::vector<uchar> want;
    } rows[] = {
        {"address, low half", [](uchar *c, int n) { code_patchaddress(c, n, (const void *)0x0102030405060708ull, CODE_MARK32); },
         4, {0x08, 0x07, 0x06, 0x05}},
        {"float bits", [](uchar *c, int n) { code_patchaddressfloat(c, n, 1.5f, CODE_MARK32); }, 4, {0x00, 0x00, 0xC0, 0x3F}},
        {"int, 8 bytes", [](uchar *c, int n) { code_patchaddressint64(c, n, -1, CODE_MARK64); }, 8,
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
        {"float, 8 bytes", [](uchar *c, int n) { code_patchaddressfloat64(c, n, -2.0f, CODE_MARK64); }, 8,
         {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Two markers after three other bytes: the first is patched first.
        uchar code[3 + 16] = {0x90, 0x90, 0x90};
        // With width 8 the markers lie at offsets 3 and 11 and fill the buffer to its end at 19.
        // With width 4 they lie at 3 and 7, and the remaining bytes stay zero.
        for (int k = 0; k < 2; k++) {
            if (r.width == 8) memcpy(code + 3 + 8 * k, &m64, 8);
            else memcpy(code + 3 + 4 * k, &m32, 4);
        }
        // The cursor is a global shared by the patch functions. A value left from another buffer
        // could make the search start behind the first marker, so it has to be 0 before a new
        // piece is patched.
        basic_patch_offset = 0;
        r.patch(code, (int)sizeof code);
        EXPECT_EQ(std::vector<uchar>(code + 3, code + 3 + r.width), r.want);
        EXPECT_EQ(code[0], 0x90);
        // The second marker is still there; the next patch takes it.
        EXPECT_EQ(memcmp(code + 3 + r.width, r.width == 8 ? (const void *)&m64 : (const void *)&m32, (size_t)r.width), 0);
        // The cursor is deliberately not reset here: this call has to continue behind the first
        // value and find the second marker.
        r.patch(code, (int)sizeof code);
        EXPECT_EQ(std::vector<uchar>(code + 3 + r.width, code + 3 + 2 * r.width), r.want);
        // Leaves the global cursor as code that starts a new piece expects it, for the next row
        // and for other tests in the same process.
        basic_patch_offset = 0;
    }

    OperationScaned st;
    // Clears the pointers and sizes, so that the checks below can pass only through what the two
    // allocators store.
    memset(&st, 0, sizeof st);
    Fonction f;
    // The two calls fill separate pairs of fields, code with code_size and code2 with code2_size.
    // The different sizes, 24 and 12, would reveal one call writing into the fields of the other.
    InitAsmCode(&f, &st, 24);
    InitAsmCodeSto(&f, &st, 12);
    // Both pointers are checked with ASSERT because the zero checks below read through them.
    ASSERT_NE(st.code, nullptr);
    ASSERT_NE(st.code2, nullptr);
    EXPECT_EQ(st.code_size, 24);
    EXPECT_EQ(st.code2_size, 12);
    EXPECT_EQ(std::vector<uchar>(st.code, st.code + 24), std::vector<uchar>(24, 0));
    EXPECT_EQ(std::vector<uchar>(st.code2, st.code2 + 12), std::vector<uchar>(12, 0));
    // The pieces are separate heap blocks that belong to the statement's holder, here the test,
    // and they are released with free, not delete.
    free(st.code);
    free(st.code2);
}
