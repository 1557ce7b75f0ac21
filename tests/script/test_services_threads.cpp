// Script threads started and joined with their results, the step loop, and
// the alpha-beta search on small game trees against a brute-force minimax.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "app/prog.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_interface.h"
#include "builtins/services_threads.h"
#include "builtins/scene_script_state.h"
#include "builtins/translate.h"
#include "physics/physics_env.h"
#include "procedural/particles.h"
#include "script/codegen_compile.h"
#include "script/script_native.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

int Int(Program *p, const char *name) { return ProgramGlobal(p, name)->int_value; }

void Free(Program *p) {
    p->Release();
    delete p;
    CleanDebug();
}

// Loads a script against the engine's built-ins, run by the generated code
// or interpreted; null (and a test failure) when it does not load.
Program *LoadIn(bool native, const char *script) {
    CodegenInstall(native);
    CleanDebug();
    Program *program = new Program();
    const bool loaded = ScriptLoadText(program, script, Translate, Class);
    CodegenInstall(true);
    EXPECT_TRUE(loaded);
    if (loaded) return program;
    delete program;
    return nullptr;
}

// Runs `f` on a thread of its own. Script threads that wait for each other
// for ever cannot be ended, so a run that has not ended within a minute ends
// the test program with a failure.
void RunOrEnd(Fonction *f, const std::string &hang) {
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    std::thread run([&] {
        f->intExecute(nullptr, nullptr);
        ended.set_value();
    });
    if (end.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << hang;
        fflush(stdout);
        std::_Exit(1);
    }
    run.join();
}

// Runs the script's OPEN, or its LOOP, with fresh thread slots in both
// forms, and checks the program afterwards.
void RunThreadsBothForms(const char *script, bool loop, const std::string &hang,
                         const std::function<void(Program *)> &check) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated" : "interpreted");
        INITTHREADSWOX();
        Program *program = LoadIn(native, script);
        ASSERT_NE(program, nullptr);
        RunOrEnd(loop ? program->loop : program->open, hang);
        check(program);
        KILLTHREADSWOX();
        Free(program);
    }
}

}  // namespace

TEST(ScriptThreads, StartJoinAndResults) {
    INITTHREADSWOX();
    ASSERT_GE(MultiThreadNBTH, 1);
    const char script[] =
        "{\n"
        "int sum;\n"
        "int h;\n"
        "int h2;\n"
        "int bad;\n"
        "int j;\n"
        "int n;\n"
        "void work()\n"
        "{\n"
        "  int i;\n"
        "  for (i=1;i<=100;i++) sum = sum + i;\n"
        "}\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n"
        "{\n"
        "  sum = 0;\n"
        "  h = createThread(\"work\");\n"
        "  j = threadJoin(h);\n"
        "  h2 = createThread(\"work\");\n"
        "  threadJoin(h2);\n"
        "  bad = createThread(\"nosuch\");\n"
        "  n = nbThreads();\n"
        "}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = LoadWithTableAndLoop(script);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(Int(program, "h"), 0);
    EXPECT_EQ(Int(program, "h2"), 0);  // slot 0 is free again after the join
    EXPECT_EQ(Int(program, "j"), 0);
    EXPECT_EQ(Int(program, "sum"), 2 * 5050);
    EXPECT_EQ(Int(program, "bad"), -1);
    EXPECT_EQ(Int(program, "n"), MultiThreadNBTH);
    // With every slot taken, a further thread gets none; a stop frees them.
    for (int k = 0; k < MultiThreadNBTH; k++) THS[k].busy.store(1);
    Variable p[SCRIPT_MAX_PARAMS];
    char name[] = "work";
    p[0].string_value = name;
    function_in_execution = program->loop;
    EXPECT_EQ(script_create_thread(p), -1);
    KILLTHREADSWOX();
    p[0].int_value = 3;
    EXPECT_EQ(script_thread_join(p), 0);
    p[0].int_value = 100000;  // no such slot: returns at once
    EXPECT_EQ(script_thread_join(p), 0);
    function_in_execution = nullptr;
    Free(program);
}

// A function that one thread runs while another runs it too is run at once
// on the same record, in both forms: Sum(2) hands Sum(1) to a thread and
// joins it, and after the join sees the local k that the thread's run set.
// The create and the join order the two runs' accesses (the slot is a
// global: the thread's run sets the locals as the create returns).
TEST(ScriptThreads, AFunctionRunByTwoThreadsAtOnceSharesItsLocals) {
    const char script[] =
        "{\n"
        "int r;\n"
        "int h;\n"
        "int seen;\n"
        "int t0;\n"
        "int Sum(int n)\n{\n  int k;\n  k = n * 5;\n  if (n > 1)\n  {\n"
        "    t0 = createThread(\"half\");\n    threadJoin(t0);\n    seen = k;\n  }\n  return k;\n}\n"
        "int half()\n{\n  h = Sum(1);\n  return 0;\n}\n"
        "void OPEN()\n{\n  r = Sum(2);\n}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    RunThreadsBothForms(script, false, "the thread waits for the function its joiner runs", [](Program *program) {
        EXPECT_EQ(Int(program, "h"), 5);
        EXPECT_EQ(Int(program, "seen"), 5);
        EXPECT_EQ(Int(program, "r"), 5);
    });
}

// Two script threads that call each other's functions in opposite order,
// each from inside its own, both end, in both forms: neither waits for the
// function the other runs. Not a "Threads" suite: the crossed calls run on
// the records the other thread runs, and their values depend on the
// interleaving, so only the threads' own assignments are asserted.
TEST(ScriptThreadWaits, CrossedCallsOfTwoThreadsEnd) {
    const char script[] =
        "{\n"
        "int ra;\n"
        "int rb;\n"
        "int t0;\n"
        "int t1;\n"
        "int A(int n)\n{\n  int k;\n  k = 0;\n  if (n > 0)\n  {\n    waitMS(10);\n    k = B(n - 1);\n  }\n"
        "  return k + 10;\n}\n"
        "int B(int n)\n{\n  int k;\n  k = 0;\n  if (n > 0)\n  {\n    waitMS(10);\n    k = A(n - 1);\n  }\n"
        "  return k + 20;\n}\n"
        "int ta()\n{\n  ra = A(1);\n  return 0;\n}\n"
        "int tb()\n{\n  rb = B(1);\n  return 0;\n}\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n"
        "{\n"
        "  t0 = createThread(\"ta\");\n"
        "  t1 = createThread(\"tb\");\n"
        "  threadJoin(t0);\n"
        "  threadJoin(t1);\n"
        "}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    RunThreadsBothForms(script, true, "the two script threads wait for each other", [](Program *program) {
        EXPECT_GE(Int(program, "ra"), 10);
        EXPECT_GE(Int(program, "rb"), 10);
    });
}

// A thread that calls a function another thread runs, while that thread
// waits for it (a join, a loop on a global it sets, two threads of one
// function meeting), runs the function at once on the same record, and the
// script ends with the values of shared locals, in both forms. Not a
// "Threads" suite: the loops on globals race by design.
TEST(ScriptThreadWaits, HolderWaitingForTheCallerEnds) {
    struct Case {
        const char *what;
        const char *body;
        const char *first, *second;
        int first_value, second_value;
    };
    const Case cases[] = {
        // Sum(2) hands Sum(1) to a thread and joins it; the thread's run
        // sets the shared k to 1, so r = 1 + h.
        {"a join of a thread that calls the joining function",
         "int r;\nint h;\nint t0;\n"
         "int Sum(int n)\n{\n  int t;\n  int k;\n  k = n;\n  if (n > 1)\n  {\n"
         "    t = createThread(\"half\");\n    threadJoin(t);\n    k = k + h;\n  }\n  return k;\n}\n"
         "int half()\n{\n  h = Sum(1);\n  return 0;\n}\n"
         "void OPEN()\n{\n  r = Sum(2);\n}\n",
         "r", "h", 2, 1},
        {"a loop on a global that a thread sets in the same function",
         "int ready;\nint got;\nint t0;\n"
         "int Gate(int mode)\n{\n  int i;\n  if (mode == 1)\n  {\n    i = 0;\n"
         "    while (ready == 0)\n    {\n      waitMS(1);\n      i = i + 1;\n    }\n    got = 1;\n  }\n"
         "  else\n  {\n    ready = 1;\n  }\n  return 0;\n}\n"
         "int opener()\n{\n  waitMS(100);\n  Gate(0);\n  return 0;\n}\n"
         "void OPEN()\n{\n  t0 = createThread(\"opener\");\n  Gate(1);\n  threadJoin(t0);\n}\n",
         "ready", "got", 1, 1},
        // Each thread marks its own global: two increments of one global
        // at once may lose one, and the waits would then never end.
        {"two threads of one function meeting",
         "int a1;\nint a2;\nint da;\nint db;\nint t0;\nint t1;\n"
         "int w()\n{\n  int i;\n  i = 0;\n"
         "  while (a1 + a2 < 2)\n  {\n    waitMS(1);\n    i = i + 1;\n  }\n  return 0;\n}\n"
         "int wa()\n{\n  a1 = 1;\n  w();\n  da = 1;\n  return 0;\n}\n"
         "int wb()\n{\n  a2 = 1;\n  w();\n  db = 1;\n  return 0;\n}\n"
         "void OPEN()\n{\n  t0 = createThread(\"wa\");\n  t1 = createThread(\"wb\");\n"
         "  threadJoin(t0);\n  threadJoin(t1);\n}\n",
         "da", "db", 1, 1},
        // The second thread enters the function once the first is inside,
        // and the first stays inside until the second has found it there:
        // nothing holds a thread at a function's door.
        {"a second thread entering a function the first is inside",
         "int inside;\nint overlap;\nint t0;\nint t1;\n"
         "int w(int first)\n{\n  if (inside == 1)\n  {\n    overlap = 1;\n  }\n  inside = 1;\n"
         "  while (first == 1 && overlap == 0)\n  {\n    waitMS(1);\n  }\n"
         "  inside = 0;\n  return 0;\n}\n"
         "int first()\n{\n  w(1);\n  return 0;\n}\n"
         "int second()\n{\n  while (inside == 0)\n  {\n    waitMS(1);\n  }\n  w(0);\n  return 0;\n}\n"
         "void OPEN()\n{\n  t0 = createThread(\"first\");\n  t1 = createThread(\"second\");\n"
         "  threadJoin(t0);\n  threadJoin(t1);\n}\n",
         "overlap", "inside", 1, 0},
    };
    for (const Case &c : cases) {
        const std::string script =
            std::string("{\n") + c.body + "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (native ? ", generated" : ", interpreted"));
            INITTHREADSWOX();
            Program *program = LoadIn(native, script.c_str());
            ASSERT_NE(program, nullptr);
            RunOrEnd(program->open, std::string("the threads wait for ever at ") + c.what);
            EXPECT_EQ(Int(program, c.first), c.first_value);
            EXPECT_EQ(Int(program, c.second), c.second_value);
            KILLTHREADSWOX();
            Free(program);
        }
    }
}

TEST(ScriptThreads, StepLoop) {
    struct Case { const char *term; int stop_at; int depth, steps; };
    const Case cases[] = {{"term", 1, 0, 0}, {"term", 4, 3, 3}};
    for (const Case &c : cases) {
        std::string script =
            "{\n"
            "int runs;\n"
            "int steps;\n"
            "int stop;\n"
            "int depth;\n"
            "int term()\n"
            "{\n"
            "  runs = runs + 1;\n"
            "  if (runs >= stop) return 1;\n"
            "  return 0;\n"
            "}\n"
            "int step()\n"
            "{\n"
            "  steps = steps + 1;\n"
            "  return 0;\n"
            "}\n"
            "void OPEN()\n{\n}\n"
            "void LOOP()\n"
            "{\n"
            "  stop = " + std::to_string(c.stop_at) + ";\n"
            "  registerRecursive(\"" + std::string(c.term) + "\",\"step\");\n"
            "  callRecursiveFunction();\n"
            "  depth = REC_DEPTH;\n"
            "}\n"
            "void CLOSE()\n{\n}\n"
            "}\n";
        Program *program = LoadWithTableAndLoop(script.c_str());
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(Int(program, "depth"), c.depth);
        EXPECT_EQ(Int(program, "steps"), c.steps);
        EXPECT_EQ(DebugCount(), 0);
        Free(program);
    }
}

namespace {

// A full tree of branching 3 and depth 2 whose leaves score for side 0.
const char kSearch[] =
    "{\n"
    "int leaf[9];\n"
    "int path[4];\n"
    "int best;\n"
    "int value;\n"
    "int evals;\n"
    "int bests;\n"
    "int co;\n"
    "int depth;\n"
    "int dt;\n"
    "int eval()\n"
    "{\n"
    "  int k;\n"
    "  evals = evals + 1;\n"
    "  k = path[0] * 3 + path[1];\n"
    "  return leaf[k];\n"
    "}\n"
    "int moves()\n{\n  return 3;\n}\n"
    "int domove()\n"
    "{\n"
    "  path[ALPHABETA_DEPTH] = ALPHABETA_NUMBER;\n"
    "  return 0;\n"
    "}\n"
    "int bestmove()\n"
    "{\n"
    "  if (ALPHABETA_DEPTH == 0) { best = ALPHABETA_NUMBER; bests = bests + 1; }\n"
    "  return 0;\n"
    "}\n"
    "int nomove()\n{\n  return 0;\n}\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  best = -1;\n"
    "  registerAlphaBeta(\"eval\",\"moves\",\"domove\",\"bestmove\",\"nomove\");\n"
    "  value = callAlphaBeta(co,depth);\n"
    "}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

struct SearchResult { int best, value, evals, bests; };

SearchResult Search(const int leaves[9], int co, int depth) {
    CleanDebug();
    Program *program = new Program();
    SearchResult r = {};
    if (!ScriptLoadText(program, kSearch, Translate, Class)) {
        ADD_FAILURE() << "search script did not load";
        Free(program);
        return r;
    }
    for (int i = 0; i < 9; i++) ProgramGlobal(program, "leaf")->int_storage[i] = leaves[i];
    ProgramGlobal(program, "co")->int_value = co;
    ProgramGlobal(program, "depth")->int_value = depth;
    LEVELEDIT_TIME_DT = 0.25f;
    program->loop->intExecute(nullptr, nullptr);
    EXPECT_EQ(LEVELEDIT_TIME_DT, 1.0f);
    EXPECT_EQ(DebugCount(), 0);
    r = {Int(program, "best"), Int(program, "value"), Int(program, "evals"), Int(program, "bests")};
    Free(program);
    return r;
}

}  // namespace

TEST(ScriptThreads, AlphaBetaFindsTheKnownBestMove) {
    struct Case { int leaves[9]; int best, value; };
    const Case cases[] = {
        {{3, 12, 8, 2, 4, 6, 14, 5, 2}, 0, 3},
        {{1, 1, 1, 9, 7, 8, 2, 3, 4}, 1, 7},
        {{5, 5, 5, 5, 5, 5, 5, 5, 5}, 0, 5},  // equal moves: the first stays best
        {{-4, 0, 2, -1, -2, -3, 6, -9, 8}, 1, -3},
    };
    unsigned seed = 7;
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (int t = 0; t < 6; t++) {
        Case c = {};
        for (int &l : c.leaves) {
            seed = seed * 1103515245u + 12345u;
            l = (int)((seed >> 16) % 41) - 20;
        }
        // Brute-force minimax: side 0 picks the move whose worst reply is best.
        c.value = -1000;
        for (int i = 0; i < 3; i++) {
            int worst = std::min({c.leaves[3 * i], c.leaves[3 * i + 1], c.leaves[3 * i + 2]});
            if (worst > c.value) c.value = worst, c.best = i;
        }
        all.push_back(c);
    }
    for (const Case &c : all) {
        SearchResult r = Search(c.leaves, 0, 2);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.best, c.best);
        EXPECT_LE(r.evals, 9);
    }
    EXPECT_EQ(Search(all[2].leaves, 0, 2).bests, 1);
    // Depth 0: eval once at the root, negated for side 1; no move is made.
    SearchResult root = Search(all[0].leaves, 1, 0);
    EXPECT_EQ(root.evals, 1);
    EXPECT_EQ(root.value, -3);
    EXPECT_EQ(root.best, -1);
}

// A search goes down to the depth asked, however deep: with one move at
// every node, 1,500 levels reach eval once (the deepest moves at 1,499). A
// negative depth is never reached; its nodes deeper than 1,000 take
// nomove's value.
TEST(ScriptThreads, AlphaBetaSearchesAsDeepAsAsked) {
    const struct {
        int depth, evals, nomoves, deepest, value;
    } rows[] = {{1500, 1, 0, 1499, 5}, {-1, 0, 1, 1000, 9}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.depth);
        const std::string script =
            "{\nint evals;\nint nomoves;\nint deepest;\nint v;\n"
            "int EVAL()\n{\n  evals = evals + 1;\n  return 5;\n}\n"
            "int MOVES()\n{\n  if (ALPHABETA_DEPTH > deepest) deepest = ALPHABETA_DEPTH;\n  return 1;\n}\n"
            "void DOMOVE()\n{\n}\nvoid BEST()\n{\n}\n"
            "int NOMOVE()\n{\n  nomoves = nomoves + 1;\n  return 9;\n}\n"
            "void OPEN()\n{\n}\nvoid LOOP()\n{\n"
            "  registerAlphaBeta(\"EVAL\",\"MOVES\",\"DOMOVE\",\"BEST\",\"NOMOVE\");\n"
            "  v = callAlphaBeta(0," + std::to_string(r.depth) + ");\n}\nvoid CLOSE()\n{\n}\n}\n";
        Program *program = LoadWithTableAndLoop(script.c_str());
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(Int(program, "evals"), r.evals);
        EXPECT_EQ(Int(program, "nomoves"), r.nomoves);
        EXPECT_EQ(Int(program, "deepest"), r.deepest);
        EXPECT_EQ(Int(program, "v"), r.value);
        EXPECT_EQ(DebugCount(), 0);
        Free(program);
    }
}

// The search's callbacks go with their program: after it is released, a
// program that searches before it registers runs none of them (the answer
// of "fn_void", 0), and its own registration gives its own values. Each
// program runs and is released in turn.
TEST(ScriptThreads, AlphaBetaCallbacksGoWithTheirProgram) {
    const std::string callbacks = "int MOVES()\n{\n  return 1;\n}\nvoid DOMOVE()\n{\n}\nvoid BEST()\n{\n}\n"
                                  "int NOMOVE()\n{\n  return 9;\n}\n";
    const std::string reg = "  registerAlphaBeta(\"EVAL\",\"MOVES\",\"DOMOVE\",\"BEST\",\"NOMOVE\");\n";
    const struct {
        int eval;
        bool registers;
        int value;
        const char *what;
    } rows[] = {
        {5, true, 5, "a program that registers gets its values"},
        {6, false, 0, "the next program searching unregistered runs no callback of the released one"},
        {7, true, 7, "its own registration gives its own values"},
        {8, false, 0, "released again: nothing runs"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string script = "{\nint v;\nint EVAL()\n{\n  return " + std::to_string(r.eval) + ";\n}\n" +
                                   callbacks + "void OPEN()\n{\n}\nvoid LOOP()\n{\n" + (r.registers ? reg : "") +
                                   "  v = callAlphaBeta(0,1);\n}\nvoid CLOSE()\n{\n}\n}\n";
        Program *program = LoadWithTableAndLoop(script.c_str());
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(Int(program, "v"), r.value);
        Free(program);
    }
}

// The custom progress function goes with its program too.
TEST(ScriptThreads, CustomProgressFunctionGoesWithItsProgram) {
    Program *program = LoadWithTableAndLoop(
        "{\nvoid F()\n{\n}\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  DrawCustomProgress(\"F\");\n}\n"
        "void CLOSE()\n{\n}\n}\n");
    ASSERT_NE(program, nullptr);
    ASSERT_NE(customfn, nullptr);
    EXPECT_EQ(customfn->program, program);
    Free(program);
    EXPECT_EQ(customfn, nullptr);
}

// The functions a particle system, a physics environment and the scene's
// execute hook keep go with their program: each is set from a program's
// LOOP, in both forms, and is forgotten when that program is released.
TEST(ScriptThreads, KeptFunctionsGoWithTheirProgram) {
    struct Row {
        const char *what;
        const char *loop;
        Fonction *(*kept)();
    } rows[] = {
        {"a particle system's motion", "  petalsInit(0, 10);\n  petalsSetAnimFunction(0, \"F\");\n",
         [] { return ParticleSystem(0) ? ParticleSystem(0)->AnimFunction : nullptr; }},
        {"an environment's collision function",
         "  createEnvPhysicVoid(0);\n  setCollisionFunctionEnvPhysic(0, \"F\");\n",
         [] { return EnvPhysicFnText[0]; }},
        {"the scene's execute hook", "  setExecuteWOX(\"F\");\n", [] { return executewoxfunc; }},
    };
    for (const Row &r : rows)
        for (bool native : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (native ? ", generated" : ", interpreted"));
            script_native_code_enabled = native;
            const std::string script = std::string("{\nvoid F()\n{\n}\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n") +
                                       r.loop + "}\nvoid CLOSE()\n{\n}\n}\n";
            Program *program = LoadWithTableAndLoop(script.c_str());
            ASSERT_NE(program, nullptr);
            ASSERT_NE(r.kept(), nullptr) << "the program's function is kept";
            EXPECT_EQ(r.kept()->program, program);
            Free(program);
            EXPECT_EQ(r.kept(), nullptr) << "forgotten with its program";
        }
    script_native_code_enabled = true;
    FreeParticleSystem(0);
}

namespace {

// Waits (bounded) until `n` script threads have ended in all.
bool WaitForEnded(int32_t n) {
    for (int i = 0; i < 20000 && ScriptThreadsEnded.load(std::memory_order_acquire) < n; i++) usleep(250);
    return ScriptThreadsEnded.load(std::memory_order_acquire) >= n;
}

}  // namespace

// A stop frees the slots while their threads run. The old thread's end must
// not free the slot of the newer thread started in it: the join of the newer
// thread waits for that thread.
TEST(ScriptThreads, AThreadEndingAfterAStopLeavesTheNewOwnersSlotBusy) {
    INITTHREADSWOX();
    const char script[] =
        "{\n"
        "int gateA;\n"
        "int gateB;\n"
        "int doneA;\n"
        "int doneB;\n"
        "void a()\n"
        "{\n"
        "  int i;\n"
        "  for (i=0;i<2000000000;i++) { if (gateA != 0) i = 2000000000; }\n"
        "  doneA = 1;\n"
        "}\n"
        "void b()\n"
        "{\n"
        "  int i;\n"
        "  for (i=0;i<2000000000;i++) { if (gateB != 0) i = 2000000000; }\n"
        "  doneB = 1;\n"
        "}\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = LoadWithTableAndLoop(script);
    ASSERT_NE(program, nullptr);
    volatile int32_t *gateA = &ProgramGlobal(program, "gateA")->int_value;
    volatile int32_t *gateB = &ProgramGlobal(program, "gateB")->int_value;
    const int32_t ended = ScriptThreadsEnded.load();
    function_in_execution = program->loop;
    Variable p[SCRIPT_MAX_PARAMS];
    char a[] = "a", b[] = "b";
    p[0].string_value = a;
    int ha = script_create_thread(p);
    KILLTHREADSWOX();  // the script stops; thread a goes on
    INITTHREADSWOX();  // and starts again
    p[0].string_value = b;
    int hb = script_create_thread(p);
    EXPECT_EQ(ha, 0);
    EXPECT_EQ(hb, 0);  // the freed slot is taken again
    *gateA = 1;
    EXPECT_TRUE(WaitForEnded(ended + 1));
    EXPECT_EQ(Int(program, "doneA"), 1);
    EXPECT_NE(THS[0].busy.load(), 0u) << "the end of thread a freed the slot of thread b";
    EXPECT_EQ(Int(program, "doneB"), 0);
    *gateB = 1;
    p[0].int_value = hb;
    script_thread_join(p);
    EXPECT_EQ(Int(program, "doneB"), 1);
    // Both threads are done before their program goes.
    EXPECT_TRUE(WaitForEnded(ended + 2));
    function_in_execution = nullptr;
    Free(program);
}
