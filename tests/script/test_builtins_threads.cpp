// Built-ins whose tables are shared by the main thread and script threads,
// called from two threads at once: files, the stand-in of unbound rows, the
// log sink, stroke signatures and the path-finding graph. Each thread checks
// its own results; the ThreadSanitizer build checks the sharing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/prog.h"
#include "builtins/builtins_files.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_unbound.h"
#include "builtins/services_pathfinding.h"
#include "builtins/services_strokes.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_types.h"
#include "tests/script_folder.h"

namespace {

const int kRounds = 40;

// One thread's work; failures are counted, not asserted, off the main thread.
struct Worker {
    int id;
    int failures = 0;
    void Run() {
        Fonction annex;
        char name[16];
        snprintf(name, sizeof name, "builtin%d", id);
        annex.name = name;
        char file[32];
        snprintf(file, sizeof file, "t%d.dat", id);
        for (int r = 0; r < kRounds; r++) {
            // A file of our own, written and read back through our handle.
            Variable open[SCRIPT_MAX_PARAMS];
            open[0].string_value = file;
            open[1].int_value = 1;
            int h = script_file_open(open);
            if (h < 0) {
                failures++;
                continue;
            }
            Variable size[SCRIPT_MAX_PARAMS];
            size[0].int_value = h;
            if (script_file_size(size) != 0) failures++;
            script_file_close(size);
            if (builtin_unbound_int(annex.params) != 0) failures++;
            char line[32];
            snprintf(line, sizeof line, "thread %d round %d", id, r);
            Variable log[SCRIPT_MAX_PARAMS];
            log[0].string_value = line;
            script_logstr(log);
            // Strokes: a signature into a slot of our own.
            Variable calc[SCRIPT_MAX_PARAMS];
            calc[0].int_value = 100 + id;
            calc[1].int_value = 2;
            script_recg_calculate(calc);
            Variable cmp[SCRIPT_MAX_PARAMS];
            cmp[0].int_value = 100 + id;
            cmp[1].int_value = 2;
            if (script_recg_compare(cmp) != 0) failures++;
            // The graph: one thread adds and clears points, the other asks.
            Variable p[SCRIPT_MAX_PARAMS];
            if (id == 0) {
                p[0].float_value = (float)r;
                script_Astar_registerpoint(p);
                if (r % 8 == 7) script_Astar_clearpoints(p);
            } else if (script_Astar_getnbpoints(p) < 0) {
                failures++;
            }
        }
    }
};

}  // namespace

TEST(ScriptBuiltinThreads, SharedTablesFromTwoThreads) {
    char dir[] = "/tmp/builtin_threads_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ScriptFolder folder(dir);
    // Two crossing segments to sign, with few probe lines.
    static float start[6] = {0, 0, 0, 0, 1, 0}, end[6] = {1, 1, 0, 1, 0, 0};
    float *saved_start = recgstart, *saved_end = recgend;
    int saved_probes = NBRECG;
    const int saved_points[2] = {recgstartpoints, recgendpoints};
    recgstart = start;
    recgend = end;
    recgstartpoints = recgendpoints = 2;
    NBRECG = 20;
    Astar_npoints = 0;
    CleanDebug();
    int calls = BuiltinUnboundCalls;

    Worker w[2] = {{0}, {1}};
    std::thread t0([&] { w[0].Run(); }), t1([&] { w[1].Run(); });
    t0.join();
    t1.join();

    EXPECT_EQ(w[0].failures, 0);
    EXPECT_EQ(w[1].failures, 0);
    EXPECT_EQ(BuiltinUnboundCalls - calls, 2 * kRounds);
    EXPECT_EQ(DebugCount(), 2 * kRounds);  // the stand-in reports; log lines are dropped
    CleanDebug();
    // A close moves every file opened after it one handle lower, so one
    // thread's close can shift the other's file under the handle it holds
    // and that file stays open. What is left must still answer to its
    // recorded handle and close through it.
    for (int k = 0; k < BUILTIN_FILE_SLOTS; k++) {
        if (!fs[k]) continue;
        Variable close[SCRIPT_MAX_PARAMS];
        close[0].int_value = fs_handle[k];
        script_file_close(close);
        EXPECT_EQ(fs[k], nullptr);
    }
    Astar_npoints = 0;
    recgstart = saved_start;
    recgend = saved_end;
    recgstartpoints = saved_points[0];
    recgendpoints = saved_points[1];
    NBRECG = saved_probes;
    EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}
