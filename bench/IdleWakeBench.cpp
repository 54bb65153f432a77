// What an open pad costs while nobody writes: the wake-ups (context switches
// of every thread) per second and the CPU time of the whole process, for a
// headless host (a control in this process) and for `scrivel capture` (the
// tool in a child process). The pad is a pseudo-terminal whose master end
// this program holds and never writes, so no simulator thread runs beside
// what is measured.
#include "scrivel/ScrivelControl.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Orvane;

namespace {

// The pseudo-terminal the control opens as its serial pad.
struct SilentPad {
    int Master = -1;
    std::string Slave;
    SilentPad() {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            return;
        Slave = ::ptsname(Master);
    }
    ~SilentPad() {
        if (Master >= 0)
            ::close(Master);
    }
};

// Per thread of a process: its context switches (voluntary and not) and its
// time on a CPU in nanoseconds (schedstat, finer than the clock ticks of stat).
struct ThreadCost {
    long long Switches = 0;
    long long RunNs = 0;
};

std::map<std::string, ThreadCost> Costs(const std::string& proc) {
    std::map<std::string, ThreadCost> out;
    DIR* d = ::opendir((proc + "/task").c_str());
    if (d == nullptr)
        return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = proc + "/task/" + e->d_name;
        std::ifstream status(task + "/status");
        std::string line;
        ThreadCost c;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                c.Switches += std::atoll(line.c_str() + line.find(':') + 1);
        std::ifstream(task + "/schedstat") >> c.RunNs;
        out[e->d_name] = c;
    }
    ::closedir(d);
    return out;
}

// Counts over `seconds` the switches of the threads alive at both ends,
// leaving out `skip` (the measuring thread itself).
void Measure(benchmark::State& state, const std::string& proc, double seconds,
             const std::string& skip) {
    const auto before = Costs(proc);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = Costs(proc);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long long switches = 0;
    long long runNs = 0;
    int threads = 0;
    for (const auto& [tid, c] : after) {
        const auto it = before.find(tid);
        if (tid == skip || it == before.end())
            continue;
        switches += c.Switches - it->second.Switches;
        runNs += c.RunNs - it->second.RunNs;
        ++threads;
    }
    state.counters["wakeups_per_s"] = static_cast<double>(switches) / took;
    state.counters["cpu_percent"] = 100.0 * static_cast<double>(runNs) * 1e-9 / took;
    state.counters["threads"] = threads;
}

constexpr double Window = 5.0;

void BM_IdleHeadlessHost(benchmark::State& state) {
    SilentPad pad;
    if (pad.Slave.empty()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        ScrivelControl control;
        PadSettings p = control.GetPadSettings();
        p.TabletType = 0;
        p.TabletPortPath = pad.Slave;
        control.SetPadSettings(p);
        control.SetTabletState(1);
        if (!control.IsPadOpen()) {
            state.SkipWithError("the control did not open the pseudo-terminal");
            return;
        }
        // Settle, then count; the host thread waits as an event-driven host
        // does (it is left out of the count: it is this benchmark's clock).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Measure(state, "/proc/self", Window, std::to_string(::gettid()));
        control.SetTabletState(0);
    }
}

void BM_IdleTool(benchmark::State& state) {
    SilentPad pad;
    if (pad.Slave.empty()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    char folder[] = "/tmp/scrivel-idle-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string ini = std::string(folder) + "/Scrivel.ini";
    std::ofstream(ini) << "[Tablet]\nTabletType=0\nTabletPortPath=" << pad.Slave << "\n";
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("SCRIVEL_INI", ini.c_str(), 1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(SCRIVEL_TOOL, SCRIVEL_TOOL, "capture", "--seconds", "30",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Measure(state, "/proc/" + std::to_string(child), Window, "");
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    std::remove(ini.c_str());
    ::rmdir(folder);
}

} // namespace

BENCHMARK(BM_IdleHeadlessHost)->Iterations(1)->Unit(benchmark::kSecond);
#ifdef SCRIVEL_TOOL
BENCHMARK(BM_IdleTool)->Iterations(1)->Unit(benchmark::kSecond);
#endif
