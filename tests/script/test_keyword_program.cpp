// A keyword file's program keyword hands the rest of the file to the script
// reader, through the hook the script library sets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/keyword_reader.h"
#include "script_test_util.h"

namespace {

// The same file is read twice with one table, first with no program set and then with one, and the
// script's OPEN is run to show that its text arrived.
TEST(KeywordProgram, ProgramKeywordReadsTheScript) {
    char path[] = "/tmp/keywordprogXXXXXX";
    // mkstemp overwrites the X's in place, so path must be a writable array; afterwards it holds
    // the real file name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "DATA\r\n{\r\nSIZE = 2\r\n}\r\nPROGRAM\r\n{\r\nint a;\r\nvoid OPEN()\r\n{\r\na = 3;\r\n}\r\n"
                             "void LOOP()\r\n{\r\n}\r\nvoid CLOSE()\r\n{\r\n}\r\n}\r\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    // -1 differs from the file's 2, so the check below proves that SIZE was stored.
    int32_t size = -1;
    els table[] = {
        {ELS_GROUP, "DATA", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_INT, "SIZE", nullptr, &size, nullptr, nullptr, 0},
        {ELS_END_GROUP, "", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_PROGRAM, "PROGRAM", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_END, "", nullptr, nullptr, nullptr, nullptr, 0},
    };
    // Without a program the keyword reads nothing.
    ActualProgram = nullptr;
    ReadScript(table, path);
    EXPECT_EQ(size, 2);

    CleanDebug();
    Program *program = new Program();
    ActualProgram = program;
    ReadScript(table, path);
    // The pointer is global and the program is deleted below, so it is cleared once reading is
    // done.
    ActualProgram = nullptr;
    unlink(path);
    ASSERT_TRUE(program->Prepare(TestTable(), ScriptEmptyClasses));
    ASSERT_NE(program->open, nullptr);
    // Runs a = 3.
    program->open->intExecute(nullptr, nullptr);
    Variable *a = ProgramGlobal(program, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->int_value, 3);
    program->Release();
    delete program;
    CleanDebug();
}

} // namespace
