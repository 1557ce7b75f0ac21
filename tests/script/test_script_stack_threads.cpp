// The interpreter's nested runs stop short of the end of the machine stack:
// a runaway recursion through two functions (each below its own depth limit,
// so only the nested-run guard refuses it) run on a thread with a small
// stack, where the count of nested runs alone overruns it in every build.
#include <gtest/gtest.h>

#include <pthread.h>

#include "script_test_util.h"

namespace {

const size_t kSmallStack = 128 * 1024;

void *RunLoadedScript(void *script) {
    static_cast<LoadedScript *>(script)->Run();
    return nullptr;
}

TEST(ScriptStackThreads, RunawayRecursionOnASmallStackStopsWithADiagnostic) {
    const char *text =
        "{\nint r;\nint done;\nint ping(int n)\n{\nreturn pong(n+1);\n}\nint pong(int n)\n{\nreturn ping(n+1);\n}\n"
        "void OPEN()\n{\nr = ping(0);\ndone = 1;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    LoadedScript s(text);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, RunLoadedScript, &s), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_TRUE(s.HasDiagnostic("recursion too deep, call not made..."));
    // The run went on after the refused call.
    ASSERT_NE(s.Global("done"), nullptr);
    EXPECT_EQ(s.Global("done")->int_value, 1);
}

}  // namespace
