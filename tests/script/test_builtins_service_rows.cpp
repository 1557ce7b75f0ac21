// Scripts calling the service built-ins through the engine's table, one
// group per script: variable memory by number and by handle, string tables
// and text parsing; script data files and folders; platform answers, the
// stand-by callback, the clock random source and the renderer-log rows.
// Each row names what the calls changed and the value it must hold; every
// group runs interpreted and with native code switched on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/3d_api_base.h"
#include "tests/script/builtins_scene_fixture.h"
#include "scene/frame_state.h"
#include "builtins/builtins_files.h"
#include "builtins/builtins_secondary.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"
#include "tests/script_folder.h"

namespace {

// What a group's script left: its int results r[], float results q[] and
// its texts.
struct ServiceRowsRun {
    // Stays empty when the script has no int array r, which CheckServiceRows reports as a wrong
    // size.
    std::vector<int32_t> r;
    std::vector<float> q;
    // One entry per requested name, in the order of the request, so a test reads them by position.
    std::vector<std::string> texts;
    // Diagnostics recorded while LOOP ran. Those of the load are reported as failures and cleared
    // before it starts.
    int diagnostics = 0;
};

// Linear search by exact name. The result points into the program's own globals, so it must not be
// used after Release. It is nullptr when no global has that name, and entries without a name are
// skipped because strcmp cannot take a null pointer.
Variable *ServiceRowsGlobal(Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

// Loads the script against the engine's table, runs LOOP once and reads
// r[64], q[16] and the named text globals.
ServiceRowsRun RunServiceRows(const char *script, bool native, std::initializer_list<const char *> texts) {
    // Set before the load, so loading and running see the same setting.
    script_native_code_enabled = native;
    // Drops what an earlier test left, so the count read after the load belongs to this script
    // alone.
    CleanDebug();
    ServiceRowsRun out;
    Program *program = new Program();
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. A failed load therefore carries on to the reads and the release
    // below.
    EXPECT_TRUE(ScriptLoadText(program, script, Translate, Class));
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    CleanDebug();
    // LOOP is the one script function executed here. A program without it leaves loop null, and
    // the results are then read as the load left them.
    if (program->loop) program->loop->intExecute(nullptr, nullptr);
    out.diagnostics = DebugCount();
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    CleanDebug();
    // The length 64 is fixed and not taken from the variable, so a script must declare r with at
    // least 64 elements and q with at least 16, or the copy runs past their storage.
    if (Variable *r = ServiceRowsGlobal(program, "r"); r && r->int_storage) out.r.assign(r->int_storage, r->int_storage + 64);
    if (Variable *q = ServiceRowsGlobal(program, "q"); q && q->float_storage)
        out.q.assign(q->float_storage, q->float_storage + 16);
    for (const char *name : texts) {
        Variable *v = ServiceRowsGlobal(program, name);
        // A missing or null text becomes "(none)" instead of being skipped, which keeps the later
        // entries at the positions the tests expect.
        out.texts.push_back(v && v->string_value ? v->string_value : "(none)");
    }
    // By now the results are copies. The int, float and text storage they came from belongs to the
    // program and must not be read after this point.
    program->Release();
    delete program;
    // Goes back to false, not to the value found on entry, so code after this call runs with
    // native code off.
    script_native_code_enabled = false;
    return out;
}

// One expected int result. The text in what is printed when the row fails, so it should name the
// rule being checked.
struct ServiceIntRow {
    // Index into r. It is used without a bounds check, so it must lie in 0 to 63.
    int at;
    int32_t expected;
    const char *what;
};

// One expected float result, compared for exact equality. The tables therefore use values a float
// holds exactly, such as 2.5 or 1.25.
struct ServiceFloatRow {
    // Index into q, also unchecked: 0 to 15.
    int at;
    float expected;
    const char *what;
};

// Compares the listed elements and leaves the others alone, so a script may store values no row
// mentions. A wrong array size ends this function before any element is read, but the calling test
// goes on.
void CheckServiceRows(const ServiceRowsRun &run, const std::vector<ServiceIntRow> &ints,
                      const std::vector<ServiceFloatRow> &floats) {
    ASSERT_EQ(run.r.size(), 64u);
    for (const ServiceIntRow &row : ints) EXPECT_EQ(run.r[row.at], row.expected) << row.what;
    // With no float rows q is not examined, so its size does not matter to a group of int results.
    if (floats.empty()) return;
    ASSERT_EQ(run.q.size(), 16u);
    for (const ServiceFloatRow &row : floats) EXPECT_EQ(run.q[row.at], row.expected) << row.what;
}

// Globals are numbered in order of declaration: r is 0, q is 1, gi is 2. A global added before gi
// changes the numbers expected in r[2] and r[3]. The order of calls matters too. li goes from
// 1,2,3,4,5 to 1,7,7,4,5 by setMemi, then copyMemi copies upward one element at a time over its
// own source and leaves 1,1,1,1,1. A copy that protected the overlap would leave 4 in li[4].
const char kMemoryRows[] =
    "{\n"
    "int r[64];\n"
    "float q[16];\n"
    "int gi[5];\n"
    "float gf[4];\n"
    "char s[64];\n"
    "char tab[64];\n"
    "char w[16];\n"
    "char got[16];\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  int li[5];\n"
    "  float lf[4];\n"
    "  int k;\n"
    "  int nli;\n"
    "  int nlf;\n"
    "  int ngi;\n"
    "  int ngf;\n"
    "  nli = getVariableIndex(\"li\");\n"
    "  nlf = getVariableIndex(\"lf\");\n"
    "  ngi = getVariableGlobaleIndex(\"gi\");\n"
    "  ngf = getVariableGlobaleIndex(\"gf\");\n"
    "  r[0] = nli - getPtr(\"li\");\n"
    "  r[1] = getVariableIndex(\"nothing\");\n"
    "  r[2] = getVariableGlobaleIndex(\"r\");\n"
    "  r[3] = ngi;\n"
    "  r[4] = getVariableGlobaleIndex(\"li\");\n"
    "  li[0] = 1;\n  li[1] = 2;\n  li[2] = 3;\n  li[3] = 4;\n  li[4] = 5;\n"
    "  setMemi(nli, 1, 7, 2);\n"
    "  r[5] = li[0];\n  r[6] = li[1];\n  r[7] = li[2];\n  r[8] = li[3];\n"
    "  copyMemi(nli, 1, nli, 0, 4);\n"
    "  r[9] = li[1];\n  r[10] = li[4];\n"
    "  setMemf(nlf, 1, 2.5, 2);\n"
    "  copyMemf(nlf, 0, nlf, 2, 1);\n"
    "  q[0] = lf[0];\n  q[1] = lf[1];\n  q[2] = lf[3];\n"
    "  setgMemi(ngi, 0, -4, 2);\n"
    "  copygMemi(ngi, 3, ngi, 0, 2);\n"
    "  r[11] = gi[0];\n  r[12] = gi[1];\n  r[13] = gi[2];\n  r[14] = gi[3];\n  r[15] = gi[4];\n"
    "  setgMemf(ngf, 2, 1.25, 2);\n"
    "  copygMemf(ngf, 0, ngf, 3, 1);\n"
    "  q[3] = gf[0];\n  q[4] = gf[1];\n  q[5] = gf[2];\n"
    "  setMemoryf(getPtr(\"gi\"), 1, 2.9, 1);\n"
    "  setMemoryf(getPtr(\"gi\"), 2, -2.9, 1);\n"
    "  r[16] = gi[1];\n  r[17] = gi[2];\n"
    "  setMemoryf(getPtr(\"k\"), 5, 7.9, 1);\n"
    "  r[18] = k;\n"
    "  strcpy(s, \"AB\");\n"
    "  copyMemory(getPtr(\"gf\"), 1, getPtr(\"s\"), 0, 2);\n"
    "  q[6] = gf[1];\n  q[7] = gf[2];\n"
    "  strcpy(w, \"xyz\");\n"
    "  k = 72;\n"
    "  copyMemory(getPtr(\"w\"), 2, getPtr(\"k\"), 0, 1);\n"
    "  copyMemory(getPtr(\"li\"), 0, getPtr(\"gf\"), 1, 1);\n"
    "  r[19] = li[0];\n"
    "  strcpy(s, \"ab\");\n"
    "  sprintfs(s, \"cd\");\n"
    "  q[8] = scanFloat(\"  2.5x\");\n"
    "  q[9] = scanFloat(\"x2\");\n"
    "  strcpy(got, \"two\");\n"
    "  strSetString(\"tab\", \"got\", 16, 2);\n"
    "  r[20] = strGetNum(\"tab\", \"got\", 16, 4);\n"
    "  r[21] = strGetNum(\"tab\", \"got\", 16, 2);\n"
    "  r[22] = strGetNum(\"tab\", \"got\", 16, 0);\n"
    "  strcpy(got, \"\");\n"
    "  strGetString(\"tab\", \"got\", 16, 2);\n"
    "}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

// Checks each memory call by the elements around its range as well as those in it, so a wrong
// offset or count shows. For gi, setgMemi gives -4,-4,0,0,0 and copygMemi from 0 to 3 gives
// -4,-4,0,-4,-4. For the table, "two" is stored in slot 2: a search of 4 slots finds it, a search
// of 2 slots covers 0 and 1 and answers -1.
TEST(BuiltinServiceRows, VariableMemoryAndStringTables) {
    // The same expectations serve both ways of running, so a difference between interpreter and
    // native code fails under the trace that names it.
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native code on" : "interpreted");
        ServiceRowsRun run = RunServiceRows(kMemoryRows, native, {"s", "w", "got"});
        CheckServiceRows(run,
                         {
                             {0, 0, "getVariableIndex is the local's number, as getPtr gives it"},
                             {1, -1, "getVariableIndex of no local"},
                             {2, 0, "getVariableGlobaleIndex of the first global"},
                             {3, 2, "getVariableGlobaleIndex of the third global"},
                             {4, -1, "getVariableGlobaleIndex of a local"},
                             {5, 1, "setMemi leaves the element before its offset"},
                             {6, 7, "setMemi fills from its offset"},
                             {7, 7, "setMemi fills count elements"},
                             {8, 4, "setMemi stops after count elements"},
                             {9, 1, "copyMemi one element up repeats the first"},
                             {10, 1, "copyMemi one element up fills the range"},
                             {11, -4, "setgMemi fills the global from 0"},
                             {12, -4, "setgMemi fills count elements"},
                             {13, 0, "setgMemi stops after count"},
                             {14, -4, "copygMemi copies the global's elements"},
                             {15, -4, "copygMemi copies count elements"},
                             {16, 2, "setMemoryf truncates 2.9 into an int array"},
                             {17, -2, "setMemoryf truncates -2.9 toward zero"},
                             {18, 7, "setMemoryf on a plain int ignores the offset"},
                             {19, 65, "copyMemory float to int truncates"},
                             {20, 2, "strGetNum finds the slot strSetString wrote"},
                             {21, -1, "strGetNum looks only at nb slots"},
                             {22, -1, "strGetNum with nb 0"},
                         },
                         {
                             {0, 2.5f, "copyMemf copies the local float element"},
                             {1, 2.5f, "setMemf fills from its offset"},
                             {2, 0.0f, "setMemf stops after count"},
                             {3, 1.25f, "copygMemf copies the global float element"},
                             {4, 0.0f, "setgMemf leaves elements before its offset"},
                             {5, 1.25f, "setgMemf fills from its offset"},
                             {6, 65.0f, "copyMemory string byte A to float"},
                             {7, 66.0f, "copyMemory string byte B to float"},
                             {8, 2.5f, "scanFloat after white space"},
                             {9, 0.0f, "scanFloat of no number"},
                         });
        // Guards the indexing below. The order is that of the names passed to the run: s, w, got.
        ASSERT_EQ(run.texts.size(), 3u);
        EXPECT_EQ(run.texts[0], "abcd") << "sprintfs appends";
        // k holds 72, the code of H. With the offset of 2 obeyed, the text would have been "xyH".
        EXPECT_EQ(run.texts[1], "Hyz") << "copyMemory into a string ignores the offset";
        // The script empties got before the read, so the text can only have come from the table.
        EXPECT_EQ(run.texts[2], "two") << "strGetString reads the slot back";
        EXPECT_EQ(run.diagnostics, 0);
    }
}

// A string table's slot comes back whole, up to its own size and the
// destination's room, whatever its length.
const char kStringTableRows[] =
    "{\n"
    "char big[4096];\n"
    "char tab[8192];\n"
    "char whole[4096];\n"
    "char full[2048];\n"
    "char three[64];\n"
    "char narrow[16];\n"
    "char two[8];\n"
    "int i;\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  for (i=0;i<1500;i++) big[i] = 97;\n"
    "  big[1500] = 0;\n"
    "  strSetString(\"tab\", \"big\", 2048, 1);\n"
    "  strGetString(\"tab\", \"whole\", 2048, 1);\n"
    "  big[1023] = 0;\n"
    "  strSetString(\"tab\", \"big\", 1024, 6);\n"
    "  strGetString(\"tab\", \"full\", 1024, 6);\n"
    "  big[63] = 0;\n"
    "  strSetString(\"tab\", \"big\", 64, 120);\n"
    "  strGetString(\"tab\", \"narrow\", 64, 120);\n"
    "  strcpy(two, \"two\");\n"
    "  strSetString(\"tab\", \"two\", 16, 500);\n"
    "  strGetString(\"tab\", \"three\", 16, 500);\n"
    "}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

// Each text is read back straight after it is stored. The source is one run of 1,500 letters a
// that the script shortens by writing a zero at 1023 and then at 63, so the lengths differ while
// the letters stay the same.
TEST(BuiltinServiceRows, StringTableSlotsComeBackWhole) {
    struct SlotRow {
        // Position in the list of names given to the run, which is whole, full, narrow, three; it
        // is not the order of declaration in the script.
        size_t text;
        // Length without the closing zero. A 1,024-byte slot therefore gives 1,023 characters, and
        // the 16-byte variable narrow holds 15 of the 63 stored.
        size_t expected;
        const char *what;
    };
    const SlotRow rows[] = {
        {0, 1500, "a 1,500-character slot of 2,048 into a 4,096-byte variable"},
        {1, 1023, "a 1,023-character slot of 1,024"},
        {2, 15, "a 63-character slot cut to the variable's room"},
        {3, 3, "a short text in a 16-byte slot"},
    };
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native code on" : "interpreted");
        // These names fix the positions that the text column of the rows refers to.
        ServiceRowsRun run = RunServiceRows(kStringTableRows, native, {"whole", "full", "narrow", "three"});
        ASSERT_EQ(run.texts.size(), 4u);
        for (const SlotRow &row : rows) {
            EXPECT_EQ(run.texts[row.text].size(), row.expected) << row.what;
            // Checks the characters as well as the length: npos means that none lies outside the
            // given set. For row 3 the set is the letters t, o and w in no order, which is enough
            // beside a length of 3.
            EXPECT_EQ(run.texts[row.text].find_first_not_of(row.text == 3 ? "tow" : "a"), std::string::npos) << row.what;
        }
        EXPECT_EQ(run.diagnostics, 0);
    }
}

// After fileClose(ha), handle 0 reaches b.dat: the text and the block byte sent to 0 are counted
// in its 8 bytes, while a.dat stays empty. The 8 are 4 for the int n, 3 for "hi" with its zero and
// 1 for the block byte h. Reading back follows the same order, so k gets 1, back gets "hi" and
// blockRead puts h over the x of "xyz". The two failed opens use up no handle, so the next good
// one is 2.
const char kFileRows[] =
    "{\n"
    "int r[64];\n"
    "float q[16];\n"
    "char s[64];\n"
    "char back[64];\n"
    "char dir[1024];\n"
    "char sub[1024];\n"
    "char w[16];\n"
    "int n;\n"
    "int k;\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  int ha;\n"
    "  int hb;\n"
    "  int hr;\n"
    "  ha = fileOpen(\"a.dat\", WRITE);\n"
    "  hb = fileOpen(\"b.dat\", WRITE);\n"
    "  r[0] = ha;\n  r[1] = hb;\n"
    "  n = 1;\n"
    "  fileWrite(hb, \"n\");\n"
    "  r[2] = fileClose(ha);\n"
    "  strcpy(s, \"hi\");\n"
    "  fileWrite(0, \"s\");\n"
    "  blockWrite(0, \"s\", 1);\n"
    "  r[3] = fileSize(0);\n"
    "  fileClose(0);\n"
    "  r[4] = fileExists(\"b.dat\");\n"
    "  r[5] = fileExists(\"a.dat\");\n"
    "  r[6] = fileExists(\"none.dat\");\n"
    "  r[7] = fileOpen(\"b.dat\", 3);\n"
    "  r[8] = fileOpen(\"none.dat\", READ);\n"
    "  hr = fileOpen(\"b.dat\", READ);\n"
    "  r[9] = hr;\n"
    "  r[10] = fileSize(hr);\n"
    "  fileRead(hr, \"k\");\n"
    "  r[11] = k;\n"
    "  fileRead(hr, \"back\");\n"
    "  strcpy(w, \"xyz\");\n"
    "  blockRead(hr, \"w\", 1);\n"
    "  fileSeek(hr, 0);\n"
    "  k = 0;\n"
    "  fileRead(hr, \"k\");\n"
    "  r[12] = k;\n"
    "  fileClose(hr);\n"
    "  mkdir(\"sub\");\n"
    "  chdir(\"sub\");\n"
    "  getdir(sub);\n"
    "  r[13] = fileOpen(\"c.dat\", WRITE);\n"
    "  fileClose(r[13]);\n"
    "  chdir(\"..\");\n"
    "  chdir(\".\");\n"
    "  getdir(dir);\n"
    "  r[14] = fileExists(\"sub/c.dat\");\n"
    "}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

// Checks handles, sizes and folder changes against real files. Each pass makes its own folder, so
// files written by the interpreted pass cannot satisfy or upset the native one.
TEST(BuiltinServiceRows, FilesAndFoldersThroughAScript) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native code on" : "interpreted");
        // A writable array, because mkdtemp replaces the six X characters in place. The finished
        // name is the path used from here on.
        char folder[] = "/tmp/service_rows_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        // Handles come from this counter, so it must start at 0 for the rows to expect 0, 1, 2 and
        // 3. The earlier value is put back after the run.
        const int32_t saved_nfs = nfs;
        nfs = 0;
        ServiceRowsRun run;
        {
            // The object lives just for this block, so its destructor has run before the results
            // are checked and the folder is deleted.
            ScriptFolder scene(folder);
            run = RunServiceRows(kFileRows, native, {"back", "w", "dir", "sub"});
        }
        // Iterates by reference so that nulling f clears the table entry itself. This and the
        // restored counter come before the checks, since a failed ASSERT leaves the test and would
        // pass the changed state on.
        for (WARPFILE *&f : fs) {
            WARPfclose(f);
            f = nullptr;
        }
        nfs = saved_nfs;
        // fileExists answers the size in bytes: 8 for b.dat, 0 for an empty file that does exist,
        // and -1 for a missing one. A script must therefore compare with -1 and not test for zero.
        CheckServiceRows(run,
                         {
                             {0, 0, "the first open gets handle 0"},
                             {1, 1, "the second open gets handle 1"},
                             {2, 0, "fileClose answers 0"},
                             {3, 0, "a file opened for writing is empty when opened"},
                             {4, 8, "fileExists: int, text and one block byte"},
                             {5, 0, "fileExists of an empty file"},
                             {6, -1, "fileExists of a missing file"},
                             {7, -1, "fileOpen with mode 3"},
                             {8, -1, "fileOpen of a missing file for reading"},
                             {9, 2, "handles come from the counter: the third open"},
                             {10, 8, "fileSize of the file opened for reading"},
                             {11, 1, "fileRead of an int"},
                             {12, 1, "fileSeek back to the start"},
                             {13, 3, "a file opened in the folder chdir entered"},
                             {14, 0, "the file lies in the new folder"},
                         },
                         {});
        ASSERT_EQ(run.texts.size(), 4u);
        EXPECT_EQ(run.texts[0], "hi") << "fileRead of a text up to its NUL";
        // The destination held "xyz" and one byte was read, so the y, the z and the old closing
        // zero remain.
        EXPECT_EQ(run.texts[1], "hyz") << "blockRead takes its bytes, no NUL added";
        EXPECT_EQ(run.texts[2], folder) << "chdir .. after chdir sub, chdir . changes nothing";
        EXPECT_EQ(run.texts[3], std::string(folder) + "/sub") << "getdir after chdir sub";
        const std::string cmd = std::string("rm -rf ") + folder;
        // The path is a fixed prefix plus the letters and digits of mkdtemp, so it needs no
        // quoting in the shell. A failed ASSERT above skips this and leaves the folder behind.
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
}

// The calls from r[8] to r[11] write to the renderer log, and their order is the order of lines
// the test expects in the file. r[7] is random and is checked by range instead of by a row.
const char kSmallRows[] =
    "{\n"
    "int r[64];\n"
    "float q[16];\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  r[0] = isWindows();\n"
    "  r[1] = isRecentPlatform();\n"
    "  r[2] = isiOSorAndroid();\n"
    "  r[3] = isGLES30();\n"
    "  r[4] = setGLES30HighPrecision(1);\n"
    "  r[5] = fn_void();\n"
    "  r[6] = getRealRandom(0);\n"
    "  r[7] = getRealRandom(5);\n"
    "  r[8] = logs(\"first line\");\n"
    "  r[9] = logi(-5);\n"
    "  r[10] = logi8(1, -1, 0, 2, -2, 0, 1, -1);\n"
    "  r[11] = logi8(0, 0, 0, 0, 0, 0, 0, 0);\n"
    "  r[12] = isMacOSX();\n"
    "}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

// Returns the whole file as bytes. An absent file gives "(missing)", which tells it apart from one
// that exists but is empty.
std::string ServiceRowsFile(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "(missing)";
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// The zero-ended text helpers of the file records: writestrz writes a
// text and its zero byte, readstrz reads up to the next zero byte from a
// disk file or from memory and keeps at most 511 characters of a longer one.
TEST(BuiltinServiceRows, ZeroEndedTextsOnDiskAndInMemory) {
    // Longer than the 511 characters readstrz keeps, so the cut and the skipping of the remainder
    // are both exercised.
    const std::string longText(600, 'x');
    char path[] = "/tmp/strz_XXXXXX";
    // mkstemp creates the file to reserve a unique name. Its descriptor is closed at once, and the
    // fopen below truncates and fills the same path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE *out = fopen(path, "wb");
    ASSERT_NE(out, nullptr);
    writestrz(out, "abc");
    writestrz(out, "");
    writestrz(out, longText.c_str());
    writestrz(out, nullptr);  // writes nothing
    fputs("tail", out);       // no zero byte before the end
    fclose(out);
    std::vector<char> bytes;
    {
        FILE *in = fopen(path, "rb");
        ASSERT_NE(in, nullptr);
        // An int and not a char, so that EOF stays distinct from a byte of value 255.
        int c;
        while ((c = fgetc(in)) != EOF) bytes.push_back((char)c);
        fclose(in);
    }
    // "abc" with its zero is 4 bytes, the empty text 1, the long one 601 and "tail" 4, which makes
    // 610. The null text adds nothing.
    EXPECT_EQ(bytes.size(), 4u + 1u + 601u + 4u);
    // "tail" coming right after the cut text shows that the 89 characters beyond 511 and their
    // zero are consumed too. The last entry is a read at the end of the data, which gives an empty
    // text and not nullptr.
    const std::string expected[] = {"abc", "", longText.substr(0, 511), "tail", ""};
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "from memory" : "from the disk");
        // Both handles see the same bytes, so one list of expectations serves both. The vector
        // must outlive the memory handle and keep its size while that is open.
        WARPFILE *f = memory ? WARPfopenMem(bytes.data(), "rb", (int)bytes.size()) : WARPfopen(path, "rb");
        ASSERT_NE(f, nullptr);
        for (const std::string &e : expected) {
            char *text = readstrz(f);
            // Must stop the test here, since building a std::string from a null pointer is
            // undefined.
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), e);
            // Each text is a separate allocation that the caller releases with free, including the
            // empty ones.
            free(text);
        }
        WARPfclose(f);
    }
    // A null file also yields an allocated empty text, so callers can use and free the result
    // without a special case.
    char *none = readstrz(nullptr);
    EXPECT_STREQ(none, "");
    free(none);
    unlink(path);
}

// Runs the script four times, interpreted and native, each with the log off and on. The return
// values must be the same in all four; the difference lies in the log file.
TEST(BuiltinServiceRows, PlatformAnswersRandomAndRendererLog) {
    const char *saved_log = logfilelib3D;
    const int saved_loging = LOGING, saved_first = LIB3Dfirst;
    // The process id keeps test processes that run at the same time from sharing one log.
    const std::string log = "/tmp/service_rows_log_" + std::to_string(getpid()) + ".txt";
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native code on" : "interpreted");
        for (int on : {0, 1}) {
            SCOPED_TRACE(on ? "log on" : "log off");
            // Needed before each run: a file left by the pass with the log on would hide that
            // nothing is written with it off.
            remove(log.c_str());
            // Borrows the buffer of the local string, so log must stay unchanged during the run
            // and the old pointer must be back before the test ends.
            logfilelib3D = log.c_str();
            LOGING = on;
            // Set again for each run, so that all four start from the same state.
            LIB3Dfirst = 1;
            ServiceRowsRun run = RunServiceRows(kSmallRows, native, {});
            // The three globals are restored before any check, since a failed ASSERT would leave
            // the test with them still changed.
            LOGING = saved_loging;
            logfilelib3D = saved_log;
            LIB3Dfirst = saved_first;
            CheckServiceRows(run,
                             {
                                 {0, 0, "isWindows"},
                                 {1, 1, "isRecentPlatform"},
                                 {2, 0, "isiOSorAndroid"},
                                 {3, 1, "isGLES30"},
                                 {4, 0, "setGLES30HighPrecision does nothing"},
                                 {5, 0, "fn_void"},
                                 {6, 0, "getRealRandom with range 0"},
                                 {8, 0, "logs"},
                                 {9, 0, "logi"},
                                 {10, 0, "logi8"},
                                 {11, 0, "logi8 of an empty row"},
                                 {12, 1, "isMacOSX"},
                             },
                             {});
            // Repeated here because the size check inside CheckServiceRows ends that function and
            // not this test, and r[7] is read next.
            ASSERT_EQ(run.r.size(), 64u);
            EXPECT_GE(run.r[7], 0) << "getRealRandom with range 5";
            EXPECT_LT(run.r[7], 5) << "getRealRandom with range 5";
            // With the switch off the renderer log is not written at all.
            EXPECT_EQ(ServiceRowsFile(log), on ? "first line\n(-5)\n|ox....ox|\n|........|\n" : "(missing)");
        }
    }
    remove(log.c_str());
}

// Numbers 1017 and 1018 are read without having been set here, to show what an unused slot holds.
// got still has 1, -2 and 3.5 when slot 1018 is read, a sum of 2.5, so the expected 0 means the
// call overwrote it. The value 5 in a12 alone would reveal rows and columns being swapped on the
// way in or out.
const char kSlotRows[] =
    "{\n"
    "int r[64];\n"
    "float q[16];\n"
    "vector v;\n"
    "vector got;\n"
    "matrix m;\n"
    "matrix mg;\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  v.x = 1.0;\n  v.y = -2.0;\n  v.z = 3.5;\n"
    "  r[0] = secondarySceneSetVector(1001, v);\n"
    "  secondarySceneGetVector(1001, got);\n"
    "  q[0] = got.x;\n  q[1] = got.y;\n  q[2] = got.z;\n"
    "  secondarySceneSetInt(1002, 9);\n"
    "  secondarySceneSetFloat(1002, 1.5);\n"
    "  r[1] = secondarySceneGetInt(1002);\n"
    "  q[3] = secondarySceneGetFloat(1002);\n"
    "  secondarySceneGetMatrix(1017, mg);\n"
    "  q[4] = mg.a11;\n  q[5] = mg.a12;\n  q[6] = mg.a44;\n"
    "  m.a12 = 5.0;\n"
    "  secondarySceneSetMatrix(1004, m);\n"
    "  secondarySceneGetMatrix(1004, mg);\n"
    "  q[7] = mg.a12;\n  q[8] = mg.a21;\n"
    "  secondarySceneGetVector(1018, got);\n"
    "  q[9] = got.x + got.y + got.z;\n"
    "}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

// Int and float slots share the number 1002 yet keep 9 and 1.5 apart. The rows for unused slots
// hold only while nothing else in the test program sets matrix 1017 or vector 1018.
TEST(BuiltinServiceRows, SecondarySceneValueSlots) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native code on" : "interpreted");
        ServiceRowsRun run = RunServiceRows(kSlotRows, native, {});
        CheckServiceRows(run,
                         {
                             {0, 0, "secondarySceneSetVector answers 0"},
                             {1, 9, "the int slot keeps its value beside the float slot"},
                         },
                         {
                             {0, 1.0f, "vector slot x"},
                             {1, -2.0f, "vector slot y"},
                             {2, 3.5f, "vector slot z"},
                             {3, 1.5f, "the float slot of the same number"},
                             {4, 1.0f, "an unused matrix slot is the identity (a11)"},
                             {5, 0.0f, "an unused matrix slot is the identity (a12)"},
                             {6, 1.0f, "an unused matrix slot is the identity (a44)"},
                             {7, 5.0f, "a12 comes back as a12"},
                             {8, 0.0f, "a12 does not land in a21"},
                             {9, 0.0f, "an unused vector slot is zero"},
                         });
    }
    // The program that stored the vector is already deleted, so the slots outlive a script, and
    // the number used in the script is the array index itself.
    EXPECT_EQ(SceneStackVectors[1001].y, -2.0f);
}

// The inside tests on unit cubes of the main scene: a world cube of kind 0
// at the origin (cast with mode 1), a world cube of another kind at x = 3
// and an added cube at x = 6 (both cast with mode 0).
TEST_F(SceneBuiltins, InsideTestsOfTheSceneObjects) {
    // World with 1 passes over the origin cube, whose Env is 0, and accepts the one at x = 3,
    // whose Env is 1. With -1 both count. World and Added each search their own list, while Scene
    // finds objects of both.
    auto setup = [] {
        Build({V3(0, 0, 0), V3(3, 0, 0)}, {V3(6, 0, 0)}, {});
        Scene.objects[0]->Env = 0;
        Scene.objects[1]->Env = 1;
        for (CObject3D *o : {Scene.objects[0], Scene.objects[1], Scene.addedObjects[0]}) o->Calculate();
    };
    // The points pair hits with near misses: 3.2 lies in the cube at 3, 1.5 falls between the two
    // world cubes, and 0.4 above the added cube's centre is inside while 0.9 is outside.
    SceneRun run = RunSceneBothWays(
        "  r[0] = World(0.1, 0.2, -0.3, -1);\n"
        "  r[1] = World(0.1, 0.2, -0.3, 1);\n"
        "  r[2] = World(3.2, 0.0, 0.1, 1);\n"
        "  r[3] = World(3.2, 0.0, 0.1, -1);\n"
        "  r[4] = World(1.5, 0.0, 0.0, -1);\n"
        "  r[5] = Added(6.0, 0.4, 0.0, -1);\n"
        "  r[6] = Added(6.0, 0.4, 0.0, 0);\n"
        "  r[7] = Added(0.0, 0.0, 0.0, -1);\n"
        "  r[8] = Scene(6.0, 0.0, 0.0);\n"
        "  r[9] = Scene(0.0, 0.0, 0.0);\n"
        "  r[10] = Scene(0.0, 9.0, 0.0);\n"
        "  r[11] = Added(6.0, 0.9, 0.0, 0);\n",
        setup);
    // Expected values are floats here, 1 for inside and 0 for outside.
    const struct {
        int at;
        float expected;
        const char *what;
    } rows[] = {
        {0, 1.0f, "World -1: inside the kind-0 cube"},
        {1, 0.0f, "World 1: not inside the other cube"},
        {2, 1.0f, "World 1: inside the cube of another kind"},
        {3, 1.0f, "World -1: any world object"},
        {4, 0.0f, "World -1: between the cubes"},
        {5, 1.0f, "Added -1: inside the added cube"},
        {6, 1.0f, "Added 0"},
        {7, 0.0f, "Added: a world object's place is not an added one"},
        {8, 1.0f, "Scene: an added object"},
        {9, 1.0f, "Scene: a world object"},
        {10, 0.0f, "Scene: outside everything"},
        {11, 0.0f, "Added: just outside the added cube"},
    };
    ASSERT_EQ(run.r.size(), 64u);
    for (const auto &row : rows) EXPECT_EQ(run.r[row.at], row.expected) << row.what;
}

// "restoreCameraSettings" places the frame camera on its orbit and hands it
// to the scene in use and its saved copy; the two virtual-pad rows answer 0 and change nothing.
TEST_F(SceneBuiltins, CameraSettingsAndVirtualPadRows) {
    // The camera on its orbit about the target: angles 0 and distance 10 put
    // it 10 along z from (0, 0, -4).
    const float saved_x = XCameraPosition, saved_y = YCameraPosition, saved_zoom = ZoomCameraPosition;
    auto setup = [] {
        // Comes first, so that the values set below are not overwritten by the reset.
        Reset();
        CameraPosition = 1;
        XCameraPosition = YCameraPosition = 0.0f;
        ZoomCameraPosition = 10.0f;
        // Deliberately not the expected result: if the call did nothing, the camera would still
        // read 1, 2, 3.
        Camera = V3(1, 2, 3);
        Target = V3(0, 0, -4);
    };
    // The order of the pushes fixes the offsets used below, three floats for each vector: saved
    // camera 0, saved target 3, scene eye 6, scene target 9, frame camera 12. Any change here must
    // be matched there.
    auto capture = [](SceneRun &run) {
        PushVector(run.state, TMP_Camera);
        PushVector(run.state, TMP_Target);
        PushVector(run.state, Scene.CameraEye);
        PushVector(run.state, Scene.CameraTarget);
        PushVector(run.state, Camera);
    };
    SceneRun run = RunSceneBothWays(
        "  k[0] = updateVirtualPad(3);\n"
        "  k[1] = forgetVirtualPad();\n"
        "  k[2] = restoreCameraSettings();\n",
        setup, capture);
    // Cleaned up before the assertions. CameraPosition goes to 0, whereas the other three get
    // their saved values back.
    CameraPosition = 0;
    XCameraPosition = saved_x;
    YCameraPosition = saved_y;
    ZoomCameraPosition = saved_zoom;
    ASSERT_EQ(run.k.size(), 64u);
    EXPECT_EQ(run.k[0], 0);
    EXPECT_EQ(run.k[1], 0);
    EXPECT_EQ(run.k[2], 0);
    // Five vectors of three floats. The iterator ranges below would be invalid on a shorter list.
    ASSERT_EQ(run.state.size(), 15u);
    const std::vector<float> camera(run.state.begin() + 12, run.state.end());
    // Target z of -4 plus the distance 10 gives 6, and with both angles 0 the x and y stay those
    // of the target.
    EXPECT_EQ(camera, std::vector<float>({0, 0, 6}));
    EXPECT_EQ(std::vector<float>(run.state.begin(), run.state.begin() + 3), camera) << "saved camera";
    EXPECT_EQ(std::vector<float>(run.state.begin() + 6, run.state.begin() + 9), camera) << "scene camera";
    // The target is handed on unchanged, to the saved copy here and to the scene below.
    EXPECT_EQ(std::vector<float>(run.state.begin() + 3, run.state.begin() + 6), std::vector<float>({0, 0, -4}));
    EXPECT_EQ(std::vector<float>(run.state.begin() + 9, run.state.begin() + 12), std::vector<float>({0, 0, -4}));
}

}  // namespace
