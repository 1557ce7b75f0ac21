// The readable listing of a function and the decoding of coded texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/script_listing.h"
#include "script/script_types.h"

namespace {

// Builds a function by hand, statement by statement, lists it through a sink and compares the
// captured lines with the expected text. The fixture points the sink at a collector that appends
// to this shared vector, so each fixture test must start with it empty. A last test calls the text
// helpers directly and needs neither the sink nor the fixture.
std::vector<std::string> lines;
void Collect(const char *line) { lines.push_back(line); }

struct Listing : ::testing::Test {
    Fonction fn;
    Variable locals[8];
    OperationScaned ops[32];
    UDStructure types[1];
    int32_t ntypes = 1;
    char type_name[8] = "Pt";

    // GoogleTest builds a new fixture for each test, so the statement count starts afresh, but the
    // line list and the sink are globals and must be set here. The function only borrows the
    // fixture's arrays.
    void SetUp() override {
        lines.clear();
        script_listing_sink = Collect;
        fn.name = (char *)"demo";
        fn.locals = locals;
        fn.ops = ops;
        memset(ops, 0, sizeof(ops));
        types[0].name = type_name;
        fn.structures = types;
        fn.nstructures = &ntypes;
    }
    void TearDown() override { script_listing_sink = nullptr; }
    // Appends at the function's own statement count, with no check against the 32 slots. The texts
    // are stored as pointers, not copied, so they must outlive the listing; string literals do.
    void Op(uint8_t kind, const char *target, const char *op, const char *expression, const char *extra = nullptr) {
        OperationScaned &o = ops[fn.nops++];
        o.kind = kind;
        o.target = (char *)target;
        o.op = (char *)op;
        o.expression = (char *)expression;
        o.extra = (char *)extra;
    }
};

TEST_F(Listing, EmptyFunctionListsItsName) {
    fn.Log_Operations_et_Variables(true);
    EXPECT_EQ(lines, std::vector<std::string>{"[demo]"});
}

TEST_F(Listing, VariablesParametersAndIndentedStatements) {
    const struct {
        int kind;
        const char *name;
    } vars[] = {{VAR_INT, "i"},         {VAR_FLOAT, "x"},  {VAR_STRING, "s"}, {VAR_INT_ARRAY, "t"},
                {VAR_FLOAT_ARRAY, "u"}, {VAR_STRUCT, "p"}, {VAR_HASH, "h"},   {VAR_NONE, "none"}};
    // The last local, of kind VAR_NONE, takes a slot but gives no line, as does the structure
    // parameter below.
    for (int k = 0; k < 8; k++) {
        locals[k].kind = vars[k].kind;
        locals[k].name = (char *)vars[k].name;
    }
    locals[0].int_value = 3;
    locals[1].float_value = 1.5f;
    locals[2].string_value = (char *)"hi";
    // Index into the fixture's structure types, which is where the listing finds the name "Pt".
    locals[5].struct_type = 0;
    fn.nvars = 8;
    const struct {
        int kind;
        const char *name;
    } params[] = {{VAR_INT, "a"}, {VAR_FLOAT, "b"}, {VAR_STRING, "c"}, {VAR_STRUCT, "d"}};
    for (int k = 0; k < 4; k++) {
        fn.params[k].kind = params[k].kind;
        fn.params[k].name = (char *)params[k].name;
    }
    fn.nparams = 4;

    // An index is stored as a byte of 0x80 plus its value, so V\x80 lists as V0. The literal is
    // split before "e3" because a hex escape would otherwise take those characters as further
    // digits.
    Op(TYPE_FOR, "V\x80+1", nullptr, "0", "V\x80" "e3");
    Op(TYPE_CONDITION, nullptr, "V\x80" "b1", nullptr);
    Op(TYPE_OPERATION, "V\x81", "=", "V\x81+W(V\x81)-U(G\x83)");
    Op(TYPE_ELSE, nullptr, nullptr, nullptr);
    // Two index bytes follow F: 1 and 2 list as 129, which is 1 * 127 + 2. The V and F inside the
    // quotes must stay as they are.
    Op(TYPE_ACTION, nullptr, "F\x81\x82(\"V F\",V\x80)", nullptr);
    Op(TYPE_FINCONDITION, nullptr, nullptr, nullptr);
    Op(TYPE_NEXT, nullptr, "V\x80", nullptr);
    Op(TYPE_WHILE, nullptr, "V\x80" "c9", nullptr);
    Op(TYPE_SWITCH, nullptr, "V\x80", nullptr);
    Op(TYPE_CASE, nullptr, "2", nullptr);
    // Lists as a bare "[CODE]" at the left margin, even two levels deep, and leaves the
    // indentation of the following break unchanged.
    Op(TYPE_OPGENERATED, nullptr, nullptr, nullptr);
    Op(TYPE_BREAK, nullptr, nullptr, nullptr);
    Op(TYPE_ENDSWITCH, nullptr, nullptr, nullptr);
    Op(TYPE_ENDWHILE, nullptr, nullptr, nullptr);
    // Gives no line, so the 20 statements list as 19.
    Op(TYPE_FORFASTFIXED, nullptr, nullptr, nullptr);
    Op(TYPE_ACTIONREC, nullptr, "F\x80\x80()", nullptr);
    Op(TYPE_ACTIONCODE, nullptr, nullptr, nullptr);
    Op(TYPE_CONDITIONCODE, nullptr, "Y(V\x82~\x81)f0", nullptr);
    Op(TYPE_FINCONDITION, nullptr, nullptr, nullptr);
    Op(TYPE_RETOUR, nullptr, nullptr, "V\x83*w(1)+z(0)+Z(P\x80)");

    fn.Log_Operations_et_Variables(true);
    const std::vector<std::string> expected = {
        "[demo]",
        "V0:ENTIER i=3",
        "V1:FLOTTANT x=1.500000",
        "V2:CHAINE s=hi",
        "V3:TABLEAU ENTIER t",
        "V4:TABLEAU FLOAT u",
        "V5:STRUCT Pt p",
        "HASH V6",
        "P0:ENTIER a",
        "P1:FLOTTANT b",
        "P2:CHAINE c",
        "For 0 V0e3 V0+1",
        "  if (V0b1)",
        "    V1 = V1+Sin(V1)-Abs(G3)",
        "  else",
        "    do F129(\"V F\",V0)",
        "  endif",
        "Next V0",
        "While V0c9",
        "  switch V0",
        "    case 2",
        "[CODE]",
        "    break",
        "  end switch",
        "EndWhile",
        "[REC]do F0()",
        "[ACTIONCODE]",
        "[CODE]if (Sqrt(V2~1)f0)",
        "endif",
        "ret V3*aSin(1)+aCos(0)+Cos(P0)",
    };
    EXPECT_EQ(lines, expected);

    // Undecoded, the texts stand as stored.
    lines.clear();
    fn.Log_Operations_et_Variables(false);
    ASSERT_EQ(lines.size(), expected.size());
    // Index 11 is the first statement: the name, seven locals and three parameters come before it.
    EXPECT_EQ(lines[11], "For 0 V\x80" "e3 V\x80+1");
}

TEST(ListingHelpers, TabsWriteIntAndDecoding) {
    EXPECT_STREQ(tabs(0), "");
    EXPECT_STREQ(tabs(-3), "");
    EXPECT_STREQ(tabs(2), "    ");
    // 500 levels would need 1000 blanks at two each; the result stops at 254.
    EXPECT_EQ(strlen(tabs(500)), 254u);
    char text[32] = "ab__________";
    // Returns the position after the last character written, 2 + 4 = 6, and adds no terminator:
    // the underscores that follow survive.
    EXPECT_EQ(write_int(text, 2, -305), 6);
    EXPECT_STREQ(text, "ab-305______");
    char out[SCRIPT_LISTING_LINE];
    // The index wraps within a byte: 5 - 128 is -123, which reads as 133.
    EXPECT_STREQ(cnv("T\x05+C\x80", out), "T133+C0");
    EXPECT_STREQ(cnv("\"UWYZ\"+U", out), "\"UWYZ\"+Abs");
    // A letter that ends the text has no index byte to read and is kept as it is.
    EXPECT_STREQ(cnv("V", out), "V");
    // A long coded text is cut, never written past the line.
    std::string longtext(3000, 'U');
    // Each U grows to the three letters of "Abs", so the output outruns its input; the strict
    // comparison leaves room for the terminator.
    EXPECT_LT(strlen(cnv(longtext.c_str(), out)), (size_t)SCRIPT_LISTING_LINE);
}

}  // namespace
