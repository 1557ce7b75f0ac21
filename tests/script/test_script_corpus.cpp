// Runs every script of tests/script/data and checks the values its
// "// expect NAME = VALUE" lines and the diagnostics its "// diag TEXT" lines
// name ("// loops N" runs LOOP N times; a file without "// diag" lines must
// give no diagnostic at all).
#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <sstream>

#include "script_test_util.h"

namespace {

// Lists the .scr files directly in the data directory, as full paths. A directory that does not
// open gives an empty list, which the caller's minimum count turns into a failure.
std::vector<std::string> ScriptCorpusFiles() {
    std::vector<std::string> files;
    std::string dir = std::string(ENGINE_SOURCE_DIR) + "/tests/script/data";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The size test comes first so that the start of substr cannot wrap below zero; a file
            // named just ".scr" is skipped.
            if (n.size() > 4 && n.substr(n.size() - 4) == ".scr") files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps runs and failure output repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ScriptCorpus, EveryProgramComputesItsExpectedValues) {
    std::vector<std::string> files = ScriptCorpusFiles();
    ASSERT_GE(files.size(), 7u);
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        std::string text = ReadTextFile(path);
        std::istringstream lines(text);
        std::string line;
        int loops = 1;
        std::vector<std::pair<std::string, std::string>> expects;
        std::vector<std::string> diags;
        while (std::getline(lines, line)) {
            if (line.rfind("// loops ", 0) == 0) loops = atoi(line.c_str() + 9);
            if (line.rfind("// diag ", 0) == 0) diags.push_back(line.substr(8));
            if (line.rfind("// expect ", 0) == 0) {
                std::string rest = line.substr(10);
                // Splits at the first " = ", so a value may hold another one: "s = a = b" gives
                // the name s and the value "a = b".
                size_t eq = rest.find(" = ");
                expects.push_back({rest.substr(0, eq), rest.substr(eq + 3)});
            }
        }
        LoadedScript s(text);
        // A failed ASSERT leaves the whole test, so the files after this one are not run.
        if (diags.empty()) {
            ASSERT_TRUE(s.ok);
        }
        s.Run(loops);
        if (diags.empty()) {
            for (const std::string &d : s.diagnostics) ADD_FAILURE() << "unexpected diagnostic: " << d;
        }
        // Only presence is checked: further diagnostics of a file with "// diag" lines pass
        // unnoticed.
        for (const std::string &d : diags) EXPECT_TRUE(s.HasDiagnostic(d)) << "missing diagnostic: " << d;
        for (auto &e : expects) {
            Variable *v = s.Global(e.first.c_str());
            ASSERT_NE(v, nullptr) << e.first;
            if (v->kind == VAR_INT) {
                // Read as 64 bits, then narrowed: 4294967295 is compared as -1.
                EXPECT_EQ(v->int_value, (int)strtoll(e.second.c_str(), nullptr, 10)) << e.first;
            } else if (v->kind == VAR_FLOAT) {
                EXPECT_NEAR(v->float_value, atof(e.second.c_str()), 1e-4) << e.first;
            } else if (v->kind == VAR_STRUCT || v->kind == VAR_FLOAT_ARRAY) {
                // The floats of the storage from its start, blank separated.
                std::istringstream values(e.second);
                float want;
                // Stops at the first word that is no float; elements past the listed ones are not
                // compared.
                for (int k = 0; values >> want; k++) {
                    ASSERT_NE(v->float_storage, nullptr) << e.first;
                    EXPECT_NEAR(v->float_storage[k], want, 1e-4) << e.first << " float " << k;
                }
            } else {
                // A null string counts as the empty text.
                EXPECT_STREQ(v->string_value ? v->string_value : "", e.second.c_str()) << e.first;
            }
        }
    }
}

}  // namespace
