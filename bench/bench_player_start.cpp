// Start-up of the player on the demo scene: the player program run as a
// child process, offscreen in its default window, to its first frame
// (--frames 1, that frame written as a PNG, then a clean exit). The time is
// the child's whole life, so the exit is in it too.
//
// Goal: the first frame within 1.5 s of the start on a quiet machine. The
// counter "of_goal" is the time over 1.5 s (below 1 meets it). The run
// checks what it timed: the exit status 0 and the first frame's file. On a
// busy machine the counter "cpu_s", the child's processor time (user and
// system, all its threads) per run, says more than the wall time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace {

const double kGoalSeconds = 1.5;

double ChildrenCpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// Runs the player once; the exit status, or -1 when it could not start.
int RunPlayer(const std::string &shot) {
    const std::string player = std::string(ENGINE_BINARY_DIR) + "/player";
    std::vector<std::string> args = {player, "--offline", "--frames", "1", "--screenshot-at", "1", shot};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"};
    for (char **e = environ; *e; e++) {
        const std::string s = *e;
        if (s.rfind("SDL_VIDEODRIVER=", 0) != 0 && s.rfind("ALSOFT_DRIVERS=", 0) != 0) env.push_back(s);
    }
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, player.c_str(), &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (err) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_PlayerFirstFrame(benchmark::State &state) {
    char dir[] = "/tmp/bench_start_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string shot = std::string(dir) + "/first.png";
    double total = 0;
    const double cpu0 = ChildrenCpuSeconds();
    for (auto _ : state) {
        remove(shot.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        const int status = RunPlayer(shot);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        struct stat st;
        if (status != 0 || stat(shot.c_str(), &st) != 0 || st.st_size == 0) {
            state.SkipWithError("the player did not draw its first frame and exit cleanly");
            break;
        }
    }
    remove(shot.c_str());
    rmdir(dir);
    if (state.iterations() > 0) {
        state.counters["of_goal"] = total / (double)state.iterations() / kGoalSeconds;
        state.counters["cpu_s"] = (ChildrenCpuSeconds() - cpu0) / (double)state.iterations();
    }
}

}  // namespace

BENCHMARK(BM_PlayerFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
