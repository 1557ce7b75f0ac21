// String, variable-memory and file built-ins, on the variables of a running
// function set up by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/prog.h"
#include "scene/wox.h"
#include "builtins/builtins_files.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_strings.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

namespace {

// A running function with named locals and globals of every kind the
// built-ins address.
struct Frame {
    Fonction f;
    Variable locals[8];
    Variable globals[4];
    char text_local[BUILTIN_TEXT_SIZE] = "abcdef";
    char text_global[BUILTIN_TEXT_SIZE] = "AB";
    int32_t ints[5] = {1, 2, 3, 4, 5};
    float floats[4] = {0, 0, 0, 0};
    int32_t gints[10] = {0};
    Fonction *saved;

    Frame() {
        Name(locals[0], "n", VAR_INT);
        Name(locals[1], "x", VAR_FLOAT);
        Name(locals[2], "s", VAR_STRING);
        locals[2].string_value = text_local;
        locals[2].bound = BUILTIN_TEXT_SIZE;
        Name(locals[3], "ia", VAR_INT_ARRAY);
        locals[3].int_storage = ints;
        locals[3].size = 5;
        locals[3].dim2 = 1;
        locals[3].bound = 5;
        Name(locals[4], "fa", VAR_FLOAT_ARRAY);
        locals[4].float_storage = floats;
        locals[4].size = 4;
        locals[4].dim2 = 1;
        locals[4].bound = 4;
        Name(locals[5], "both", VAR_INT);
        Name(globals[0], "gs", VAR_STRING);
        globals[0].string_value = text_global;
        globals[0].bound = BUILTIN_TEXT_SIZE;
        Name(globals[1], "both", VAR_INT);
        Name(globals[2], "gia", VAR_INT_ARRAY);
        globals[2].int_storage = gints;
        globals[2].size = 10;
        globals[2].dim2 = 1;
        globals[2].bound = 10;
        Name(globals[3], "gn", VAR_INT);
        f.name = (char *)"test";
        f.locals = locals;
        f.nvars = 6;
        f.globals = globals;
        f.nglobals = 4;
        saved = function_in_execution;
        function_in_execution = &f;
    }
    ~Frame() {
        function_in_execution = saved;
        for (Variable &v : locals) v.name = nullptr;
        for (Variable &v : globals) v.name = nullptr;
    }
    static void Name(Variable &v, const char *name, int kind) {
        v.name = (char *)name;
        v.kind = kind;
    }
};

// Parameter records of a call; texts go into pool-sized buffers.
struct Args {
    Variable p[SCRIPT_MAX_PARAMS];
    char texts[4][BUILTIN_TEXT_SIZE];
    int ntexts = 0;
    Args &Int(int i, int v) {
        p[i].int_value = v;
        return *this;
    }
    Args &Float(int i, float v) {
        p[i].float_value = v;
        return *this;
    }
    Args &Text(int i, const char *s) {
        snprintf(texts[ntexts], sizeof texts[ntexts], "%s", s);
        p[i].string_value = texts[ntexts++];
        return *this;
    }
};

}  // namespace


TEST(BuiltinStrings, TextBuildingAndParsing) {
    Args a;
    a.Text(0, "").Int(1, -7);
    script_sprintfd(a.p);
    EXPECT_STREQ(a.p[0].string_value, "-7");
    a.Float(1, 1.5f);
    script_sprintff(a.p);
    EXPECT_STREQ(a.p[0].string_value, "-71.500");
    a.Int(1, 321);
    script_add(a.p);
    EXPECT_STREQ(a.p[0].string_value, "-71.500A");
    Args s;
    s.Text(0, "old text").Text(1, "new");
    script_set(s.p);
    EXPECT_STREQ(s.p[0].string_value, "new");
    script_sprintfs(s.p);
    EXPECT_STREQ(s.p[0].string_value, "newnew");

    Args n;
    n.Text(0, "  42abc");
    EXPECT_EQ(script_scan_int(n.p), 42);
    n.Text(0, "x1");
    EXPECT_EQ(script_scan_int(n.p), 0);
    n.Text(0, " 2.25");
    EXPECT_EQ(script_scan_float(n.p), 2.25f);
    n.Text(0, "none");
    EXPECT_EQ(script_scan_float(n.p), 0.0f);

    // A null buffer is left alone; a full buffer is not overrun.
    Args null_text;
    null_text.Int(1, 65);
    EXPECT_EQ(script_add(null_text.p), 0);
    Args full;
    std::string long_text(BUILTIN_TEXT_SIZE - 2, 'z');
    full.Text(0, long_text.c_str()).Text(1, "0123456789").Int(2, 5);
    script_sprintfs(full.p);
    EXPECT_EQ(strlen(full.p[0].string_value), (size_t)BUILTIN_TEXT_SIZE - 1);
    script_add(full.p);
    script_sprintfd(full.p);
    EXPECT_EQ(strlen(full.p[0].string_value), (size_t)BUILTIN_TEXT_SIZE - 1);

    Args c;
    c.Text(0, "").Text(1, "hello").Int(2, 3).Text(3, "world").Int(4, 2);
    script_stradd(c.p);
    EXPECT_STREQ(c.p[0].string_value, "helwo");
    c.Int(2, 4);
    script_concat(c.p);
    EXPECT_STREQ(c.p[0].string_value, "hell");
    EXPECT_EQ(script_strlen(c.p), 4);
    EXPECT_EQ(script_match(c.p), 0);  // "hello" does not occur in "hell"
    Args m;
    m.Text(0, "a longer text").Text(1, "long");
    EXPECT_EQ(script_match(m.p), 1);
    // Only the sign of a comparison is defined.
    struct Order { const char *a, *b; int sign; };
    for (const Order &o : {Order{"a longer text", "long", -1}, Order{"long", "a longer text", 1},
                           Order{"same", "same", 0}, Order{"ab", "abc", -1}, Order{"abc", "ab", 1}}) {
        Args k;
        k.Text(0, o.a).Text(1, o.b);
        int r = script_strcmp(k.p);
        EXPECT_EQ((r > 0) - (r < 0), o.sign) << o.a << " / " << o.b;
    }
    Args nulls;
    EXPECT_EQ(script_strlen(nulls.p), -1);
    EXPECT_EQ(script_strcmp(nulls.p), -1);
    EXPECT_EQ(script_match(nulls.p), 0);
}

TEST(BuiltinStrings, NamesHandlesAndTables) {
    Frame fr;
    Args a;
    a.Text(0, "both");
    EXPECT_EQ(script_get_ptr(a.p), 5);  // the local wins
    EXPECT_EQ(script_get_var_ptr(a.p), 5);
    EXPECT_EQ(script_get_varg_ptr(a.p), 1);
    a.Text(0, "gs");
    EXPECT_EQ(script_get_ptr(a.p), 32768);
    a.Text(0, "nothing");
    EXPECT_EQ(script_get_ptr(a.p), -1);
    EXPECT_EQ(BuiltinVariableOfHandle(32768 + 3), &fr.globals[3]);
    EXPECT_EQ(BuiltinVariableOfHandle(5), &fr.locals[5]);
    EXPECT_EQ(BuiltinVariableOfHandle(6), nullptr);  // past the locals

    // A table of three 4-byte slots in local "s", the key in global "gs".
    memcpy(fr.text_local, "ab\0\0cd\0\0AB\0\0", 12);
    Args t;
    t.Text(0, "s").Text(1, "gs").Int(2, 4).Int(3, 3);
    EXPECT_EQ(script_get_num_str_array(t.p), 2);
    t.Int(3, 0);
    EXPECT_EQ(script_get_num_str_array(t.p), -1);
    t.Int(3, 1);
    script_get_str_str_array(t.p);
    EXPECT_STREQ(fr.text_global, "cd");
    strcpy(fr.text_global, "zz");
    t.Int(3, 0);
    script_set_str_str_array(t.p);
    EXPECT_STREQ(fr.text_local, "zz");
}

TEST(BuiltinStrings, FillsAndCopies) {
    Frame fr;
    // "setMemoryi" on the string abcdef, offset 2, value 120, count 3.
    Args a;
    a.Int(0, 2).Int(1, 2).Int(2, 120).Int(3, 3);
    script_set_memory_i(a.p);
    EXPECT_STREQ(fr.text_local, "abxxxf");

    Args f;
    f.Int(0, 3).Int(1, 1).Float(2, 2.9f).Int(3, 2);
    script_set_memory_f(f.p);
    EXPECT_EQ(fr.ints[1], 2);
    EXPECT_EQ(fr.ints[2], 2);
    f.Float(2, -2.9f).Int(3, 1);
    script_set_memory_f(f.p);
    EXPECT_EQ(fr.ints[1], -2);
    Args g;  // handle 32768 + 3 fills global 3, a plain int
    g.Int(0, 32768 + 3).Int(1, 9).Int(2, 77).Int(3, 1);
    script_set_memory_i(g.p);
    EXPECT_EQ(fr.globals[3].int_value, 77);

    // Two bytes of the global string "AB" into the float array.
    Args c;
    c.Int(0, 4).Int(1, 0).Int(2, 32768).Int(3, 5).Int(4, 2);
    script_copy_memory(c.p);
    EXPECT_EQ(fr.floats[0], 65.0f);
    EXPECT_EQ(fr.floats[1], 66.0f);
    fr.text_global[0] = (char)0xE9;
    script_copy_memory(c.p);
    EXPECT_EQ(fr.floats[0], -23.0f);

    // Into a string the destination offset is ignored.
    fr.floats[0] = 72.0f;
    fr.floats[1] = 105.0f;
    Args s;
    s.Int(0, 2).Int(1, 3).Int(2, 4).Int(3, 0).Int(4, 2);
    script_copy_memory(s.p);
    EXPECT_EQ(std::string(fr.text_local, 3), "Hix");

    // Overlapping copy upward repeats the first element.
    int32_t expect[5] = {1, 1, 1, 1, 1};
    for (int i = 0; i < 5; i++) fr.ints[i] = i + 1;
    Args m;
    m.Int(0, 3).Int(1, 1).Int(2, 3).Int(3, 0).Int(4, 4);
    script_copy_memory_vi(m.p);
    EXPECT_EQ(memcmp(fr.ints, expect, sizeof expect), 0);

    // By number: global int array filled; zero and negative counts do nothing.
    Args gi;
    gi.Int(0, 2).Int(1, 3).Int(2, 8).Int(3, 2);
    script_set_memory_vgi(gi.p);
    EXPECT_EQ(fr.gints[2], 0);
    EXPECT_EQ(fr.gints[3], 8);
    EXPECT_EQ(fr.gints[4], 8);
    EXPECT_EQ(fr.gints[5], 0);
    gi.Int(3, -1).Int(2, 99);
    script_set_memory_vgi(gi.p);
    EXPECT_EQ(fr.gints[3], 8);
    Args vf;
    vf.Int(0, 4).Int(1, 2).Float(2, 0.5f).Int(3, 2);
    script_set_memory_vf(vf.p);
    EXPECT_EQ(fr.floats[2], 0.5f);
    EXPECT_EQ(fr.floats[3], 0.5f);
    // A number past the table, or a variable without storage: nothing.
    Args bad;
    bad.Int(0, 40).Int(1, 0).Int(2, 1).Int(3, 1);
    EXPECT_EQ(script_set_memory_vi(bad.p), 0);
    bad.Int(0, 0);
    EXPECT_EQ(script_set_memory_vi(bad.p), 0);
}

namespace {

// A scratch folder as the script's current folder, with open files closed
// and the handle counter restored afterwards.
struct FileScope {
    char dir[64];
    char saved_path[1024], saved_root[1024];
    int32_t saved_nfs;
    FileScope() {
        snprintf(dir, sizeof dir, "/tmp/builtins_files_XXXXXX");
        EXPECT_NE(mkdtemp(dir), nullptr);
        memcpy(saved_path, current_path, sizeof saved_path);
        memcpy(saved_root, backup_current_path, sizeof saved_root);
        snprintf(current_path, sizeof current_path, "%s", dir);
        // The scene's folder, which the script's file names stay inside.
        snprintf(backup_current_path, sizeof backup_current_path, "%s", dir);
        saved_nfs = nfs;
        nfs = 0;
    }
    ~FileScope() {
        for (WARPFILE *&f : fs) {
            WARPfclose(f);
            f = nullptr;
        }
        nfs = saved_nfs;
        memcpy(current_path, saved_path, sizeof saved_path);
        memcpy(backup_current_path, saved_root, sizeof saved_root);
        std::string cmd = std::string("rm -rf ") + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::vector<unsigned char> Bytes(const char *name) {
        std::vector<unsigned char> out;
        FILE *f = fopen((std::string(dir) + "/" + name).c_str(), "rb");
        if (!f) return out;
        int c;
        while ((c = fgetc(f)) != EOF) out.push_back((unsigned char)c);
        fclose(f);
        return out;
    }
};

char inside_data[] = {7, 0, 0, 0, 'o', 'k', 0};

bool TestInsideFile(const char *name, char **data, int *size) {
    if (strcmp(name, "inside.dat") != 0) return false;
    *data = inside_data;
    *size = (int)sizeof inside_data;
    return true;
}

}  // namespace

TEST(BuiltinFiles, WriteReadHandlesAndFolders) {
    Frame fr;
    FileScope scope;

    Args open_w;
    open_w.Text(0, "one.dat").Int(1, 1);
    EXPECT_EQ(script_file_open(open_w.p), 0);
    fr.locals[0].int_value = 1;
    strcpy(fr.text_global, "hi");
    for (int i = 0; i < 5; i++) fr.ints[i] = 10 * i;
    for (const char *name : {"n", "gs", "ia"}) {
        Args w;
        w.Int(0, 0).Text(1, name);
        EXPECT_EQ(script_file_write(w.p), 0);
    }
    Args size;
    size.Int(0, 0);
    EXPECT_EQ(script_file_size(size.p), 0);  // measured when it was created
    script_file_close(size.p);
    std::vector<unsigned char> bytes = scope.Bytes("one.dat");
    ASSERT_EQ(bytes.size(), 4u + 3u + 20u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 7),
              (std::vector<unsigned char>{1, 0, 0, 0, 0x68, 0x69, 0}));

    // Read back into the same kinds.
    Args open_r;
    open_r.Text(0, "one.dat").Int(1, 2);
    EXPECT_EQ(script_file_open(open_r.p), 1);
    fr.locals[0].int_value = 0;
    strcpy(fr.text_global, "--------");
    memset(fr.ints, 0, sizeof fr.ints);
    Args sz;
    sz.Int(0, 1);  // handles are not given out twice
    EXPECT_EQ(script_file_size(sz.p), 27);
    for (const char *name : {"n", "gs", "ia"}) {
        Args r;
        r.Int(0, 1).Text(1, name);
        script_file_read(r.p);
    }
    EXPECT_EQ(fr.locals[0].int_value, 1);
    EXPECT_STREQ(fr.text_global, "hi");
    EXPECT_EQ(fr.ints[4], 40);
    // Seek back and read a block into the string, no NUL added.
    Args seek;
    seek.Int(0, 4).Int(1, 4);
    seek.p[0].int_value = 1;
    script_file_seek(seek.p);
    strcpy(fr.text_local, "......");
    Args block;
    block.Int(0, 1).Text(1, "s").Int(2, 2);
    script_file_block_read(block.p);
    EXPECT_STREQ(fr.text_local, "hi....");
    script_file_close(sz.p);

    // Modes other than READ and WRITE, missing files.
    Args bad_mode;
    bad_mode.Text(0, "one.dat").Int(1, 3);
    EXPECT_EQ(script_file_open(bad_mode.p), -1);
    Args missing;
    missing.Text(0, "missing.dat").Int(1, 2);
    EXPECT_EQ(script_file_open(missing.p), -1);
    EXPECT_EQ(nfs, 2);  // no handle given out
    EXPECT_EQ(script_file_exist(missing.p), -1);
    Args empty;
    empty.Text(0, "empty.dat").Int(1, 1);
    EXPECT_EQ(script_file_open(empty.p), 2);
    Args close_empty;
    close_empty.Int(0, 2);
    script_file_close(close_empty.p);
    EXPECT_EQ(script_file_exist(empty.p), 0);
    EXPECT_EQ(script_file_exist(open_r.p), 27);

    // Inside files of the scene come first when reading.
    bool (*sceneInsideFile)(const char *, char **, int *) = BuiltinInsideFile;
    BuiltinInsideFile = TestInsideFile;
    Args inside;
    inside.Text(0, "inside.dat").Int(1, 2);
    EXPECT_EQ(script_file_exist(inside.p), 7);
    int h = script_file_open(inside.p);
    EXPECT_EQ(h, 3);
    Args r1;
    r1.Int(0, 3).Text(1, "gn");
    script_file_read(r1.p);
    EXPECT_EQ(fr.globals[3].int_value, 7);
    Args r2;
    r2.Int(0, 3).Text(1, "gs");
    script_file_read(r2.p);
    EXPECT_STREQ(fr.text_global, "ok");
    // Past the end of a memory file the variable keeps its value.
    script_file_read(r1.p);
    EXPECT_EQ(fr.globals[3].int_value, 7);
    BuiltinInsideFile = sceneInsideFile;

    // Folders.
    Args mk;
    mk.Text(0, "sub");
    script_mkdir(mk.p);
    struct stat st;
    ASSERT_EQ(stat((std::string(scope.dir) + "/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    script_chdir(mk.p);
    EXPECT_EQ(std::string(current_path), std::string(scope.dir) + "/sub");
    Args dir;
    dir.Text(0, "");
    script_getdir(dir.p);
    EXPECT_STREQ(dir.p[0].string_value, current_path);

    struct Chdir { const char *from, *arg, *to; };
    const Chdir moves[] = {
        {"data/levels/one", "..", "data/levels"},
        {"folder", "..", ""},
        {"/tmp", "..", ""},
        {"", "..", ""},
        {"data", ".", "data"},
        {"data", "/tmp", "/tmp"},
        {"data", "levels", "data/levels"},
        {"a\\b", "..", "a"},
    };
    for (const Chdir &m : moves) {
        snprintf(current_path, sizeof current_path, "%s", m.from);
        Args c;
        c.Text(0, m.arg);
        script_chdir(c.p);
        EXPECT_STREQ(current_path, m.to) << m.from << " " << m.arg;
    }
}

// Without a table of the test's own, reads go to the files the scene in use
// carries (a disk file of the same name is not read), and a name the scene
// does not carry goes to the disk.
TEST(BuiltinFiles, ReadsTakeTheScenesInsideFilesFirst) {
    Frame fr;
    FileScope scope;
    const char carried[] = {42, 0, 0, 0};
    SceneInUse()->SavingInsideFile("carried.dat", carried, (int)sizeof carried);
    FILE *disk = fopen((std::string(scope.dir) + "/carried.dat").c_str(), "wb");
    ASSERT_NE(disk, nullptr);
    fputs("disk bytes", disk);
    fclose(disk);

    Args name;
    name.Text(0, "carried.dat").Int(1, 2);
    EXPECT_EQ(script_file_exist(name.p), 4);
    const int h = script_file_open(name.p);
    ASSERT_GE(h, 0);
    Args read;
    read.Int(0, h).Text(1, "n");
    script_file_read(read.p);
    EXPECT_EQ(fr.locals[0].int_value, 42);
    Args close;
    close.Int(0, h);
    script_file_close(close.p);

    EXPECT_TRUE(SceneInUse()->DeleteInsideFile("carried.dat"));
    EXPECT_EQ(script_file_exist(name.p), 10);  // now the disk file
}

TEST(BuiltinFiles, CloseMovesLaterFilesOneHandleDown) {
    Frame fr;
    FileScope scope;
    Args a, b, c;
    a.Text(0, "a.dat").Int(1, 1);
    b.Text(0, "b.dat").Int(1, 1);
    c.Text(0, "c.dat").Int(1, 1);
    auto write = [&fr](int h, int32_t value) {
        fr.locals[0].int_value = value;
        Args w;
        w.Int(0, h).Text(1, "n");
        script_file_write(w.p);
    };
    auto close = [](int h) {
        Args k;
        k.Int(0, h);
        EXPECT_EQ(script_file_close(k.p), 0);
    };
    EXPECT_EQ(script_file_open(a.p), 0);
    EXPECT_EQ(script_file_open(b.p), 1);
    close(0);
    // B now answers to handle 0, handle 1 names nothing, and the counter
    // goes on: the next open gets handle 2.
    write(0, 0x0B);
    write(1, 0x77);
    EXPECT_EQ(nfs, 2);
    EXPECT_EQ(script_file_open(c.p), 2);
    write(2, 0x0C);
    // Closing the empty handle 1 moves C down to it.
    close(1);
    write(1, 0x0D);
    write(2, 0x77);
    close(0);
    close(0);  // C, which the first close moved to handle 0
    EXPECT_EQ(scope.Bytes("b.dat"), (std::vector<unsigned char>{0x0B, 0, 0, 0}));
    EXPECT_EQ(scope.Bytes("c.dat"), (std::vector<unsigned char>{0x0C, 0, 0, 0, 0x0D, 0, 0, 0}));
    EXPECT_TRUE(scope.Bytes("a.dat").empty());
    for (int k = 0; k < BUILTIN_FILE_SLOTS; k++) EXPECT_EQ(fs[k], nullptr) << k;
}

TEST(BuiltinFiles, TableFullAndBadHandles) {
    Frame fr;
    FileScope scope;
    Args w;
    w.Text(0, "f.dat").Int(1, 1);
    for (int i = 0; i < BUILTIN_FILE_SLOTS; i++) EXPECT_EQ(script_file_open(w.p), i);
    EXPECT_EQ(script_file_open(w.p), -1);
    for (int h : {-1, 16, 1000}) {
        Args b;
        b.Int(0, h).Text(1, "n").Int(2, 4);
        EXPECT_EQ(script_file_read(b.p), 0);
        EXPECT_EQ(script_file_write(b.p), 0);
        EXPECT_EQ(script_file_block_write(b.p), 0);
        EXPECT_EQ(script_file_seek(b.p), 0);
        EXPECT_EQ(script_file_size(b.p), 0);
        EXPECT_EQ(script_file_close(b.p), 0);
    }
    // A close frees a slot: opens go on for good, each with a new handle,
    // and closing a handle twice leaves the others alone.
    Args close3;
    close3.Int(0, 3);
    script_file_close(close3.p);
    for (int round = 0; round < 40; round++) {
        int h = script_file_open(w.p);
        ASSERT_EQ(h, BUILTIN_FILE_SLOTS + round);
        Args k;
        k.Int(0, h);
        script_file_close(k.p);
        script_file_close(k.p);
    }
    EXPECT_EQ(script_file_open(w.p), BUILTIN_FILE_SLOTS + 40);
    EXPECT_EQ(script_file_open(w.p), -1);
}

namespace {

// Offsets and counts reaching past a variable's storage touch only the
// elements inside it: the neighbouring storage of the frame stays as it was.
TEST(BuiltinStrings, MemoryAndTablesKeepWithinTheStorage) {
    Frame fr;
    struct Case {
        const char *what;
        int (*call)(Variable *);
        int args[5];
        int32_t ints_after[5];  // the local int array "ia" (variable 3)
    } cases[] = {
        {"fill by number past the end", script_set_memory_vi, {3, 3, 9, 10, 0}, {1, 2, 3, 9, 9}},
        {"fill by number from a negative offset", script_set_memory_vi, {3, -2, 9, 3, 0}, {9, 2, 3, 4, 5}},
        {"fill by handle past the end", script_set_memory_i, {3, 4, 7, 100, 0}, {1, 2, 3, 4, 7}},
        {"fill by handle from a negative offset", script_set_memory_i, {3, -1, 7, 3, 0}, {1, 2, 3, 4, 5}},
        {"copy by number beyond both ends", script_copy_memory_vi, {3, 3, 3, 0, 50}, {1, 2, 3, 1, 2}},
        {"copy by number from before the source", script_copy_memory_vi, {3, 0, 3, -1, 3}, {1, 1, 1, 4, 5}},
        {"copy by handle, more than the source holds", script_copy_memory, {3, 2, 3, 1, 100}, {1, 2, 2, 2, 2}},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 5; i++) fr.ints[i] = i + 1;
        for (float &f : fr.floats) f = -1.0f;
        Args a;
        for (int i = 0; i < 5; i++) a.Int(i, c.args[i]);
        c.call(a.p);
        for (int i = 0; i < 5; i++) EXPECT_EQ(fr.ints[i], c.ints_after[i]) << c.what << ", element " << i;
        for (float f : fr.floats) EXPECT_EQ(f, -1.0f) << c.what << ": the next array changed";
    }
    // A table slot beyond the buffer is not found, read or written.
    Variable small;
    char buffer[8] = "ab\0cd\0\0";
    small.kind = VAR_STRING;
    small.string_value = buffer;
    small.bound = 8;
    small.name = (char *)"small";
    fr.locals[5] = small;
    strcpy(fr.text_global, "zzzzzzzzzzzz");
    Args t;
    t.Text(0, "small").Text(1, "gs").Int(2, 4).Int(3, 2);  // slot 2 starts at byte 8
    script_set_str_str_array(t.p);
    t.Int(3, 1);
    script_set_str_str_array(t.p);  // the long text is cut to the slot
    EXPECT_EQ(std::string(buffer, 8), std::string("ab\0czzz\0", 8));
    fr.locals[5].name = nullptr;
    fr.locals[5].kind = VAR_INT;
}

}  // namespace
