// Shape of the built-in table: sections, end marks, counts per kind, per
// group of rows and per area, prototype forms, duplicates and aliases,
// and the named values against their reference list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/builtins_unbound.h"
#include "builtins/translate.h"

namespace {

// All four pointers and the name must be null as well as the type matching. A null name also tells
// an end mark from entry 0 of the table, whose name is required to be non-null.
bool IsEndMark(const TranslationVars &e) {
    return e.type == TRANSLATION_END && !e.name && !e.int_value && !e.float_value &&
           !e.int_function && !e.float_function;
}

// The built-in's name: after the last blank, '*' or '=' before the last '(',
// up to the first '('.
std::string RowName(const char *proto) {
    // The scan for the start stops at the last '(', so blanks and '*' inside the parameter list
    // cannot move it. For "int setVertex(int n,vector v)" the last separator before the
    // parenthesis is the blank after "int", which leaves "setVertex". The text must contain a '(',
    // because both searches are used without a null check.
    const char *last_paren = strrchr(proto, '(');
    const char *start = proto;
    for (const char *p = proto; p < last_paren; p++)
        if (*p == ' ' || *p == '*' || *p == '=') start = p + 1;
    const char *first_paren = strchr(proto, '(');
    return std::string(start, first_paren);
}

// Goes by the filled function slot and not by the declared return type, since the two can
// disagree, as rows 1416 to 1419 show. The index counts entries of Translate, not of
// TranslateRows.
bool FloatRow(int index) { return Translate[index].float_function != nullptr; }

// The spellings of the pointer type are listed separately because prototypes are matched byte for
// byte. One match is enough, so the order of the words does not matter.
const char *const kTypeWords[] = {"int ", "char* ", "char * ", "char *", "char*",
                                  "float ", "vector ", "matrix "};

// Parameter count of a prototype, or -1 when an item begins with none of
// the type words or the form is broken.
int ParamCount(const std::string &proto) {
    size_t open = proto.find('(');
    // An empty text has no '(' and returns here before back() is reached, which would be undefined
    // on an empty string.
    if (open == std::string::npos || proto.back() != ')') return -1;
    // Takes the text between the first '(' and the closing ')'. In "int f(int a)" the '(' is at 5
    // and the size is 12, so 12 - 5 - 2 = 5 characters are kept: "int a".
    std::string list = proto.substr(open + 1, proto.size() - open - 2);
    if (list.empty()) return 0;
    int n = 0;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        bool ok = false;
        // The item must be longer than the type word, so "int " without a parameter name is
        // refused. A blank after a comma also fails, because the item would then begin with that
        // blank.
        for (const char *w : kTypeWords)
            if (item.compare(0, strlen(w), w) == 0 && item.size() > strlen(w)) ok = true;
        if (!ok) return -1;
        n++;
    }
    return n;
}

}  // namespace

TEST(TranslateTable, SectionsAndEndMarks) {
    // Entry 0 is typed as an int but has no variable behind it. Code that walks the values must
    // therefore test the pointer before reading through it, as StartValues does.
    const TranslationVars &p = Translate[0];
    EXPECT_EQ(p.type, TRANSLATION_INT);
    ASSERT_NE(p.name, nullptr);
    EXPECT_STREQ(p.name, "");
    EXPECT_FALSE(p.int_value || p.float_value || p.int_function || p.float_function);

    int ints = 0, floats = 0;
    for (int i = 1; i <= TRANSLATE_VALUE_COUNT; i++) {
        const TranslationVars &e = Translate[i];
        ASSERT_NE(e.name, nullptr) << i;
        EXPECT_FALSE(e.int_function || e.float_function) << i;
        if (e.type == TRANSLATION_INT) {
            ints++;
            EXPECT_NE(e.int_value, nullptr) << i;
            EXPECT_EQ(e.float_value, nullptr) << i;
        } else {
            // Anything that is neither int nor float ends the test here, so an end mark placed too
            // early is not counted as a float.
            ASSERT_EQ(e.type, TRANSLATION_FLOAT) << i;
            floats++;
            EXPECT_NE(e.float_value, nullptr) << i;
            EXPECT_EQ(e.int_value, nullptr) << i;
        }
    }
    // 182 and 9 make the 191 named values, at indexes 1 to 191. Adding a value changes one of
    // these counts and also moves every row number used further down.
    EXPECT_EQ(ints, 182);
    EXPECT_EQ(floats, 9);
    EXPECT_TRUE(IsEndMark(Translate[TRANSLATE_VALUES_END]));

    int int_rows = 0, float_rows = 0;
    for (int i = TRANSLATE_FIRST_ROW; i < TRANSLATE_ROWS_END; i++) {
        const TranslationVars &e = Translate[i];
        ASSERT_EQ(e.type, TRANSLATION_FUNCTION) << i;
        ASSERT_NE(e.name, nullptr) << i;
        EXPECT_FALSE(e.int_value || e.float_value) << i;
        // Compares two truth values that must differ, so exactly one of the function slots is set;
        // both set or both null fails.
        EXPECT_NE(e.int_function == nullptr, e.float_function == nullptr) << i;
        (e.int_function ? int_rows : float_rows)++;
    }
    EXPECT_EQ(int_rows, 1574);
    EXPECT_EQ(float_rows, 159);
    EXPECT_TRUE(IsEndMark(Translate[TRANSLATE_ROWS_END]));
    // The closing end mark is the last entry, so nothing may be added after it.
    EXPECT_EQ(TRANSLATE_ROWS_END + 1, TRANSLATE_ENTRY_COUNT);
    EXPECT_EQ(TRANSLATE_ROWS_END - TRANSLATE_FIRST_ROW, TRANSLATE_ROW_COUNT);

    EXPECT_EQ(Class[0].type, -1);
    EXPECT_EQ(Class[0].name, nullptr);
}

TEST(TranslateTable, RowGroupsAndAreas) {
    struct Group { int first, last, ints, floats; };
    // Both bounds are inclusive and each range starts right after the one before. The first has
    // 489 - 193 + 1 = 297 rows, split into 267 int and 30 float. Over all five ranges the sums are
    // 1574 and 159, the same totals as in SectionsAndEndMarks, so a new row has to be entered in
    // both tests.
    const Group groups[] = {{193, 489, 267, 30}, {490, 866, 353, 24}, {867, 1244, 355, 23},
                            {1245, 1620, 302, 74}, {1621, 1925, 297, 8}};
    for (const Group &g : groups) {
        int ints = 0, floats = 0;
        for (int i = g.first; i <= g.last; i++) (FloatRow(i) ? floats : ints)++;
        EXPECT_EQ(ints, g.ints) << g.first;
        EXPECT_EQ(floats, g.floats) << g.first;
    }

    std::map<std::string, int> per_area, per_group, per_section;
    // TranslateRows holds function rows only, so its index i belongs to Translate[i +
    // TRANSLATE_FIRST_ROW].
    for (int i = 0; i < TRANSLATE_ROW_COUNT; i++) {
        // Copied into a std::string so that the comparisons below look at the text and not at
        // pointers.
        const std::string area = TranslateRows[i].area;
        per_area[area]++;
        if (area == "script") per_group[TranslateRows[i].group]++;
        else if (area == "scene" && TranslateRows[i].group[0]) per_section[TranslateRows[i].group]++;
        else EXPECT_STREQ(TranslateRows[i].group, "") << i;
    }
    // Scene built-in rows tagged with the subject that describes them.
    const std::map<std::string, int> scene_groups = {
        {"camera", 31},       {"matrices", 36}, {"projection", 12},
        {"matrix-reads", 21}, {"snapshot", 13}, {"scene-switching", 8}};
    // Looks up the listed tags only, so another tag on a scene row does not fail here. The area
    // and script maps below are compared whole, where an extra or missing key fails too.
    for (const auto &s : scene_groups) EXPECT_EQ(per_section[s.first], s.second) << s.first;
    const std::map<std::string, int> expected = {
        {"script", 195}, {"scene", 926}, {"physics", 184}, {"edit", 3}, {"forms", 72},
        {"procedural", 108}, {"gui", 188}, {"audio", 39}, {"net", 18}};
    // The nine counts add up to 1733, the number of function rows, and the script groups below add
    // up to the 195 of "script".
    EXPECT_EQ(per_area, expected);
    const std::map<std::string, int> script_groups = {
        {"secondary", 71}, {"strokes", 13}, {"paths", 14}, {"rules", 16}, {"threads", 8},
        {"strings", 24}, {"files", 12}, {"maths", 21}, {"services", 16}};
    EXPECT_EQ(per_group, script_groups);
}

TEST(TranslateTable, PrototypeForms) {
    int sixteen = 0;
    for (int i = TRANSLATE_FIRST_ROW; i < TRANSLATE_ROWS_END; i++) {
        std::string proto = Translate[i].name;
        // Stops at the first row with another return type.
        ASSERT_TRUE(proto.compare(0, 4, "int ") == 0 || proto.compare(0, 6, "float ") == 0)
            << proto;
        EXPECT_EQ(proto.find(", "), std::string::npos) << proto;
        int n = ParamCount(proto);
        EXPECT_GE(n, 0) << proto;
        EXPECT_LE(n, 16) << proto;
        // Counting the rows that reach the limit shows that 16 is really used as well as never
        // exceeded.
        if (n == 16) sixteen++;
        EXPECT_FALSE(RowName(proto.c_str()).empty()) << proto;
    }
    EXPECT_EQ(sixteen, 3);

    // Rows quoted elsewhere, byte for byte, and their result slot.
    struct Known { int row; const char *proto; bool float_result; };
    // Includes names that occur twice with different parameters, such as rows 523 and 1408, so a
    // swap of two such rows is noticed. Row 1416 is the case where the declared int and the float
    // slot differ.
    const Known known[] = {
        {193, "int resetTIMEDT()", false},
        {198, "int isMacOSX()", false},
        {218, "int setTexture(int stage,int nt)", false},
        {230, "float getZoomCamera()", true},
        {523, "int setVertex(int n,vector v)", false},
        {618, "int interface(int n,int value,int do,char * s)", false},
        {619, "int interface(int n,int value,int do)", false},
        {1046, "float distanceToAdded(int add,vector v)", true},
        {1215, "int secondarySceneGetMatrix(int n,matrix value)", false},
        {1240, "int secondarySceneSetMatrix(int scn,matrix m)", false},
        {1243, "int secondarySceneGetMatrix(matrix m)", false},
        {1302, "float getWorldMaxY(int n)", true},
        {1304, "float getWorldMaxY(int n,int key1,int key2,float t)", true},
        {1408, "int setVertex(int nv,vector v)", false},
        {1416, "int getAPlane(int wo,int np)", true},
        {1720, "float distanceToAdded(int wo,float x,float y,float z)", true},
    };
    for (const Known &k : known) {
        EXPECT_STREQ(Translate[k.row].name, k.proto) << k.row;
        EXPECT_EQ(FloatRow(k.row), k.float_result) << k.row;
    }
    // The four plane rows are declared int but return floats.
    for (int row = 1416; row <= 1419; row++) {
        EXPECT_EQ(std::string(Translate[row].name).compare(0, 4, "int "), 0) << row;
        EXPECT_TRUE(FloatRow(row)) << row;
    }
    // The blank and '*' in "char * s" come after the parenthesis and must not affect the name.
    EXPECT_EQ(RowName("int interface(int n,int value,int do,char * s)"), "interface");
}

TEST(TranslateTable, DuplicatesAndAliases) {
    // The same rows are indexed twice: by bare name, which joins rows that differ in parameters,
    // and by full text, which joins exact repeats only.
    std::map<std::string, std::vector<int>> by_name, by_proto;
    std::set<std::string> hosts;
    for (int i = TRANSLATE_FIRST_ROW; i < TRANSLATE_ROWS_END; i++) {
        by_name[RowName(Translate[i].name)].push_back(i);
        by_proto[Translate[i].name].push_back(i);
        // The host name is in the parallel table, hence the shift: row 618 is found at 618 - 193 =
        // 425.
        hosts.insert(TranslateRows[i - TRANSLATE_FIRST_ROW].host);
    }
    // 1733 rows less the 13 second uses listed below give 1720 names.
    EXPECT_EQ(by_name.size(), 1720u);
    EXPECT_EQ(hosts.size(), 1646u);

    std::map<std::string, std::vector<int>> dup_names;
    for (auto &kv : by_name)
        if (kv.second.size() > 1) dup_names[kv.first] = kv.second;
    // Rows were added in rising order, so each pair must be written with the lower row first to
    // compare equal.
    const std::map<std::string, std::vector<int>> expected_names = {
        {"setVertex", {523, 1408}},
        {"interface", {618, 619}},
        {"getSecondaryClonePosition", {887, 893}},
        {"getSecondaryCloneScale", {888, 894}},
        {"getSecondaryCloneRotation", {889, 895}},
        {"getSecondaryCloneKey1", {890, 896}},
        {"getSecondaryCloneKey2", {891, 897}},
        {"getSecondaryCloneInterpolate", {892, 898}},
        {"distanceToAdded", {1046, 1720}},
        {"secondarySceneSetMatrix", {1211, 1240}},
        {"secondarySceneGetMatrix", {1215, 1243}},
        {"getWorldMaxY", {1302, 1304}},
        {"getAddedMaxY", {1303, 1305}},
    };
    EXPECT_EQ(dup_names, expected_names);

    // Only the six repeated secondary-clone rows share a prototype text.
    std::vector<std::vector<int>> dup_protos;
    for (auto &kv : by_proto)
        if (kv.second.size() > 1) dup_protos.push_back(kv.second);
    ASSERT_EQ(dup_protos.size(), 6u);
    // Six different texts, each starting in 887 to 892 and repeated six rows later, account for
    // the whole block: 887 with 893, up to 892 with 898.
    for (auto &rows : dup_protos) {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_GE(rows[0], 887);
        EXPECT_LE(rows[0], 892);
        EXPECT_EQ(rows[1], rows[0] + 6);
    }

    // Aliases share one host function name; rows 618 and 619 too.
    EXPECT_STREQ(TranslateRows[618 - TRANSLATE_FIRST_ROW].host,
                 TranslateRows[619 - TRANSLATE_FIRST_ROW].host);
    EXPECT_STREQ(TranslateRows[1416 - TRANSLATE_FIRST_ROW].host, "script_get_object_plane_n_a");
}

// The named values as the program starts, read before any test runs (other
// tests change some of them, as scripts do).
struct StartValues {
    // Both arrays use the index of Translate, so ints[24] belongs to Translate[24]. Entries
    // without a variable of that type stay 0.
    int ints[TRANSLATE_ENTRY_COUNT] = {};
    float floats[TRANSLATE_ENTRY_COUNT] = {};
    StartValues() {
        for (int i = 0; i < TRANSLATE_ENTRY_COUNT; i++) {
            if (Translate[i].type == TRANSLATION_INT && Translate[i].int_value) ints[i] = *Translate[i].int_value;
            if (Translate[i].type == TRANSLATION_FLOAT && Translate[i].float_value) floats[i] = *Translate[i].float_value;
        }
    }
};
// Built during static initialization, before main runs the tests. The named variables must already
// hold their start values then, since the order of dynamic initialization across source files is
// not fixed.
const StartValues kStart;

TEST(TranslateTable, NamedValues) {
    // "ALWAYS" stands at 11 and again at 24, and the lookup gives the lower index. The second
    // entry has a variable of its own, so it is reached here by index.
    EXPECT_EQ(TranslateFindValue("ALWAYS"), 11);
    EXPECT_STREQ(Translate[24].name, "ALWAYS");
    EXPECT_EQ(kStart.ints[24], 258);
    EXPECT_NE(Translate[11].int_value, Translate[24].int_value);
    EXPECT_EQ(TranslateFindValue("PI"), 1);
    EXPECT_EQ(TranslateFindValue("MESSAGE_OPTION"), 191);
    EXPECT_EQ(TranslateFindValue(""), 0);
    // Function rows are never found as values.
    EXPECT_EQ(TranslateFindValue("int isMacOSX()"), -1);
    EXPECT_EQ(TranslateFindValue("nothing"), -1);

    // "NURB" and "FXYZ" share one float.
    EXPECT_EQ(Translate[TranslateFindValue("NURB")].float_value,
              Translate[TranslateFindValue("FXYZ")].float_value);
    // "PI" is one unit in the last place below the float nearest to pi.
    EXPECT_EQ(kStart.floats[1], std::nextafter(3.14159265358979f, 0.0f));

    // Every value against the reference list: name, type and value at start.
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/builtins/translate_values.tsv");
    ASSERT_TRUE(in.good());
    std::string line;
    int checked = 0;
    // Untyped pointers let int and float variables share one set.
    std::set<const void *> addresses;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> c;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) c.push_back(cell);
        // The cells used are index, name, type and, last, the start value; the fourth is only
        // counted. getline gives no cell after a final tab, so a line with an empty value has four
        // cells and stops the test.
        ASSERT_EQ(c.size(), 5u) << line;
        // stoi throws on text that is not a number, which fails the test. The index must lie
        // inside the table, as it is used directly.
        int index = std::stoi(c[0]);
        const TranslationVars &e = Translate[index];
        EXPECT_STREQ(e.name, c[1].c_str()) << index;
        if (c[2] == "int") {
            ASSERT_EQ(e.type, TRANSLATION_INT) << index;
            // Compares the saved start value, because the live variable may have been changed by
            // another test.
            EXPECT_EQ(kStart.ints[index], std::stoi(c[4])) << index;
            addresses.insert(e.int_value);
        } else {
            ASSERT_EQ(e.type, TRANSLATION_FLOAT) << index;
            EXPECT_EQ(kStart.floats[index], std::stof(c[4])) << index;
            addresses.insert(e.float_value);
        }
        checked++;
    }
    // Without this count a shortened list would pass, since only the lines present are compared.
    EXPECT_EQ(checked, 191);
    // One global per name but "NURB"/"FXYZ".
    EXPECT_EQ(addresses.size(), 190u);
}

#include "procedural/formula_names.h"

TEST(TranslateFormulaTable, LayoutAndSharedHosts) {
    EXPECT_EQ(TranslateZ[0].type, TRANSLATION_FLOAT);
    EXPECT_STREQ(TranslateZ[0].name, "PI");
    // This is the float nearest to pi, one unit above the start value that NamedValues expects for
    // "PI" in the main table. The two must not be made equal.
    EXPECT_EQ(*TranslateZ[0].float_value, (float)3.14159265358979);
    EXPECT_TRUE(IsEndMark(TranslateZ[1]));
    EXPECT_TRUE(IsEndMark(TranslateZ[TRANSLATEZ_ENTRY_COUNT - 1]));
    // Listed in row order from entry 2, after "PI" and the first end mark. Entry 20, dirac with
    // three parameters, reads kCounts[18], which is 3. If the row count grows, the missing counts
    // are 0 and fail for rows that take parameters.
    const int kCounts[TRANSLATEZ_ROW_COUNT] = {2, 2, 3, 1, 1, 1, 2, 1, 1, 1,
                                               1, 2, 1, 1, 1, 4, 3, 4, 3};
    for (int i = 2; i < TRANSLATEZ_ENTRY_COUNT - 1; i++) {
        EXPECT_EQ(TranslateZ[i].type, TRANSLATION_FUNCTION) << i;
        EXPECT_NE(TranslateZ[i].float_function, nullptr) << i;
        EXPECT_EQ(TranslateZ[i].int_function, nullptr) << i;
        EXPECT_EQ(ParamCount(TranslateZ[i].name), kCounts[i - 2]) << TranslateZ[i].name;
    }
    // The formula rows share the main table's host functions.
    auto main_row = [](const char *proto) {
        for (int i = TRANSLATE_FIRST_ROW; i < TRANSLATE_ROWS_END; i++)
            if (strcmp(Translate[i].name, proto) == 0) return Translate[i].float_function;
        // Gives null when no row has exactly this text, which then differs from the non-null slot
        // required above. The cast gives both returns the same type, as a lambda with a deduced
        // return type needs.
        return (HostFloatFunction) nullptr;
    };
    // Compares function addresses, so a second function with the same behaviour would not pass.
    EXPECT_EQ(TranslateZ[2].float_function, main_row("float sup(float f,float s)"));
    EXPECT_EQ(TranslateZ[8].float_function, main_row("float modf(float f,float m)"));
    EXPECT_EQ(TranslateZ[20].float_function, main_row("float dirac(float f,float offset,float len)"));
    EXPECT_EQ(TranslateZ[18].float_function, main_row("float Scene(float x,float y,float z)"));
}
