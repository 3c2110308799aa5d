// The game's own frame: the program's start-up and mainProgram on the sample
// disc (built from data/ by the data tool), one level at a time, headless and
// in lockstep, driven by an automation file and a Remote script. Once the
// level has settled (frame `--settle`, presented frames from the start) the
// next `--frames` frames are measured; every run presents the same frames,
// so two builds compare frame for frame.
//
// Each level runs twice in a process of its own (the game starts once per
// process): with one GPU worker and with the default (HOST_GX_WORKERS or the
// machine's threads). Per frame (means over the span):
//   main_ms       the main thread's CPU time (its own clock: waiting for a
//                 core on a busy machine does not count);
//   gpu_ms        the wall time of the GPU's command execution with its workers;
//   gpu_cpu_ms    the CPU time of that execution and of the raster helpers;
//   main_p95_ms   the 95th percentile of the main thread's frames (a frame's
//                 edge is seen by polling every 0.25 ms, so single frames blur by that).
// After the benchmark table a second table says where the GPU's work went,
// per frame and per kind of drawing (hostGXCounters: the GPU tells its
// layers apart by state alone, as host/gx/gx_host.h describes): draw
// commands, triangles set up, pixels covered and overdraw (pixels over the
// displayed frame's).
//
// usage: game_frame_bench [--settle N] [--frames N] [benchmark flags]
//   e.g. --benchmark_filter=E1A1 --benchmark_repetitions=3
// Goals (an idle 8-core machine): main_ms under 4; gpu_ms under 8 at one
// worker and under 4 at eight; gpu_cpu_ms at eight within 1.3x of one.
//
// Measured 2026-12-15 on the 8-core build machine, never idle (seven other
// engineers' builds), one run each, before the span and copy changes of
// that day: at load 16-22, E1A1 main_ms 4.2 / 3.5 (one worker / default),
// gpu_ms 28.2 / 24.7, gpu_cpu_ms 26.5 / 45.1; Rhythm_Mardrake main_ms
// 3.5 / 1.8, gpu_ms 24.9 / 19.0, gpu_cpu_ms 20.9 / 28.6. At load 67-74,
// before -> after in turn: E1A1 gpu_cpu_ms 28.2 -> 29.9 at one worker, 56.1
// -> 41.5 at the default; Rhythm_Mardrake 24.0 -> 18.3 and 28.9 -> 34.2 (wall
// times there are 1.5-2x the CPU times: waiting for a core); at load 104-108,
// two rounds at one worker: E1A1 28.9, 26.9 -> 27.3, 28.3; Rhythm_Mardrake
// 23.9, 22.0 -> 16.8, 20.9: within the noise of such a machine. The frame fills
// about 3.9 million pixels (host/gx/README.md, "The game's own frame", has
// the counters and the profile). Later that day (load 40-70, one worker,
// thread CPU time of the GPU, the builds before and after side by side with
// their counters alike): E1A1 15.0 -> 14.4 ms (frames 1000-1300; earlier
// rounds in turn 18.6 -> 16.6 and 18.9 -> 16.4); the yard E1A2, which then filled
// 17-23 million pixels a frame (60-80 screens of blended sprites), 114.5 ->
// 88.3 ms (frames 1100-1200). On so busy a machine a level may still be
// loading at the default span's start (opaque 3D pixels under the screen's
// in the table): compare runs whose counters agree, later with --settle.
// The yard now fills about 7.8 million pixels a frame (its effects and
// lights sized for the fixed camera); with chains of product stages in
// loops of their own (2026-12-15 evening, load 45-66, frames 700-1000, both
// builds at once, two rounds) gpu_cpu_ms at one worker went 92.1 -> 72.6
// and 72.1 -> 58.5 in the yard, 15.7 -> 13.8 and 14.4 -> 15.8 in E1A1
// (host/gx/README.md has the table). With blends on packed words and the
// one-stage texture loops in 16-bit halves (2026-12-16, load 53-61, both
// builds at once, frames 700-1300) gpu_cpu_ms at one worker went 15.4 ->
// 12.1 in E1A1, 17.9 -> 14.0 in Rhythm_Mardrake and 49.3 -> 40.1 in the
// yard (README: the whole table and how far such rounds scatter).

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/os/os_fatal.h"
#include "host/pad/pad_script.h"
#include "host/trace/trace.h"
#include "host/vi/vi.h"
#include "platform/program_entry.h"
#include "platform/render_device.h"

namespace fs = std::filesystem;

namespace {

// A level: its name, the automation file that loads it, and the Remote
// script that takes it past its prompts. Adding a level is one line.
struct Level {
  const char* name;
  const char* remote;  // pad script lines after "0 connect=remote"
};
const Level kLevels[] = {
    {"E1A1", ""},
    // The continue prompt before the song takes A.
    {"Rhythm_Mardrake", "@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n0 buttons=none\n"},
    // The yard: its program places the camera and waits; nothing to press.
    {"E1A2", ""},
};

int gSettle = 700;   // presented frames before the span (the level loaded and playing)
int gFrames = 600;   // frames measured
fs::path gSelf;      // this program, run again for each level
fs::path gRoot;      // the scratch directory (disc, runs)

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Snapshot {
  double main = 0;           // seconds of the main thread's CPU
  uint64_t gpuNs = 0, gpuRunNs = 0, gpuHelperNs = 0;
  GXHostCounters counters{};
};

Snapshot snap(clockid_t mainClock) {
  Snapshot s;
  s.main = cpuSeconds(mainClock);
  s.gpuNs = hostGXGpuNanoseconds();
  hostGXGpuCpuNanoseconds(s.gpuRunNs, s.gpuHelperNs);
  hostGXCounters(s.counters);
  return s;
}

const char* const kLayerNames[kGXLayerCount] = {"targets", "opaque 3D", "blended 3D", "2D", "tex copies",
                                                "display copy"};

// The child: runs the game on `level` and writes "key value" lines to `out`
// once the span is measured, then ends the process (the game's threads keep
// running; nothing needs them).
[[noreturn]] void runLevel(const Level& level, const fs::path& work, const fs::path& out) {
  alarm(900);  // a run that stops presenting ends here rather than hanging the benchmark
  fs::current_path(work);
  std::ofstream(work / "autorun.txt", std::ios::trunc)
      << "loadLevel(levelname=" << level.name << ".lvl)\nwait(time=100000)\nexitGame()\n";
  HostPadScript script;
  std::string error;
  if (!script.parse(std::string("0 connect=remote\n") + level.remote, error)) {
    std::fprintf(stderr, "%s: pad script: %s\n", level.name, error.c_str());
    std::_Exit(1);
  }
  if (!hostTraceStart(nullptr)) std::_Exit(1);
  hostVISetLockstep(true);
  hostPadRunScript(script);

  clockid_t mainClock;
  pthread_getcpuclockid(pthread_self(), &mainClock);
  std::thread([mainClock, out, name = std::string(level.name)] {
    auto waitFor = [](int frame) {
      while (currentFrameNumber.load() < frame) std::this_thread::sleep_for(std::chrono::microseconds(250));
    };
    waitFor(gSettle);
    if (std::getenv("GAME_FRAME_BENCH_RECORD")) {
      // One frame's GX calls, to see what the counters count (not timed).
      hostGXClearRecord();
      hostGXRecord(true);
      waitFor(gSettle + 1);
      hostGXRecord(false);
      waitFor(gSettle + 2);
      std::ofstream calls(out.string() + ".calls");
      for (const std::string& call : hostGXRecorded()) calls << call << "\n";
      std::_Exit(0);
    }
    const Snapshot a = snap(mainClock);
    std::vector<double> frames;
    double last = a.main;
    for (int f = gSettle + 1; f <= gSettle + gFrames; ++f) {
      waitFor(f);
      const double now = cpuSeconds(mainClock);
      frames.push_back(now - last);
      last = now;
    }
    const Snapshot b = snap(mainClock);
    std::sort(frames.begin(), frames.end());
    const double n = gFrames;
    std::ofstream o(out, std::ios::trunc);
    o << "main_ms " << (b.main - a.main) * 1e3 / n << "\n";
    o << "main_p95_ms " << frames[size_t(frames.size() * 0.95)] * 1e3 << "\n";
    o << "gpu_ms " << double(b.gpuNs - a.gpuNs) * 1e-6 / n << "\n";
    o << "gpu_cpu_ms " << double(b.gpuRunNs - a.gpuRunNs + b.gpuHelperNs - a.gpuHelperNs) * 1e-6 / n << "\n";
    o << "screen_pixels " << b.counters.displayPixels << "\n";
    for (uint32_t l = 0; l < kGXLayerCount; ++l) {
      o << "draws" << l << " " << double(b.counters.draws[l] - a.counters.draws[l]) / n << "\n";
      o << "triangles" << l << " " << double(b.counters.triangles[l] - a.counters.triangles[l]) / n << "\n";
      o << "pixels" << l << " " << double(b.counters.pixels[l] - a.counters.pixels[l]) / n << "\n";
    }
    o.close();
    std::fflush(stdout);
    std::_Exit(o ? 0 : 1);
  }).detach();

  char arg0[] = "stagelight";
  char* argv[] = {arg0, nullptr};
  const int result = platformMain(1, argv);
  // The game ended before the span did.
  std::fprintf(stderr, "%s: the game ended (%d) at frame %d, before frame %d\n", level.name, result,
               currentFrameNumber.load(), gSettle + gFrames);
  std::_Exit(1);
}

using Result = std::map<std::string, double>;

// Runs the child for `level` at `workers` (0: the default) and reads its figures.
bool measure(const Level& level, int workers, Result& result, std::string& error) {
  const fs::path work = gRoot / (std::string(level.name) + "_" + std::to_string(workers));
  fs::remove_all(work);
  fs::create_directories(work / "nand");
  const fs::path out = work / "result.txt", log = work / "output.txt";
  const pid_t pid = fork();
  if (pid < 0) return error = "fork failed", false;
  if (pid == 0) {
    setenv("HOST_HEADLESS", "1", 1);
    setenv("HOST_DISC_DIR", (gRoot / "discs" / "disc-e2e").c_str(), 1);
    setenv("HOST_NAND_DIR", (work / "nand").c_str(), 1);
    if (workers > 0) setenv("HOST_GX_WORKERS", std::to_string(workers).c_str(), 1);
    std::freopen(log.c_str(), "w", stdout);
    std::freopen(log.c_str(), "a", stderr);
    const std::string settle = std::to_string(gSettle), frames = std::to_string(gFrames);
    execl(gSelf.c_str(), gSelf.c_str(), "--run-level", level.name, work.c_str(), out.c_str(), "--settle",
          settle.c_str(), "--frames", frames.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return error = "the run failed (see " + log.string() + ")", false;
  std::ifstream in(out);
  std::string key;
  double value;
  while (in >> key >> value) result[key] = value;
  if (result.empty()) return error = "no figures in " + out.string(), false;
  return true;
}

// Every run's figures, for the layer table at the end.
std::vector<std::pair<std::string, Result>> gRuns;

void BM_GameFrame(benchmark::State& state, const Level* level, int workers) {
  Result r;
  for (auto _ : state) {
    std::string error;
    if (!measure(*level, workers, r, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(r["gpu_ms"] * 1e-3);
  }
  for (const char* key : {"main_ms", "main_p95_ms", "gpu_ms", "gpu_cpu_ms"}) state.counters[key] = r[key];
  gRuns.emplace_back(std::string(level->name) + (workers == 1 ? " 1 worker" : " default workers"), r);
}

void printLayers() {
  std::printf("\nWhere the GPU's work goes, per frame (overdraw: pixels over the displayed frame's):\n");
  std::printf("%-32s %-13s %9s %10s %12s %9s\n", "run", "layer", "draws", "triangles", "pixels", "overdraw");
  for (const auto& [name, r] : gRuns) {
    const double screen = r.count("screen_pixels") ? r.at("screen_pixels") : 0;
    for (uint32_t l = 0; l < kGXLayerCount; ++l) {
      const std::string n = std::to_string(l);
      const double px = r.at("pixels" + n);
      std::printf("%-32s %-13s %9.1f %10.1f %12.0f %9.2f\n", name.c_str(), kLayerNames[l], r.at("draws" + n),
                  r.at("triangles" + n), px, screen > 0 ? px / screen : 0.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe");
  std::vector<char*> rest;
  const char* runLevelName = nullptr;
  fs::path runWork, runOut;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--run-level") && i + 3 < argc) {
      runLevelName = argv[i + 1];
      runWork = argv[i + 2];
      runOut = argv[i + 3];
      i += 3;
    } else if (!std::strcmp(argv[i], "--settle") && i + 1 < argc) {
      gSettle = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      gFrames = std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (runLevelName) {
    for (const Level& level : kLevels)
      if (!std::strcmp(level.name, runLevelName)) runLevel(level, runWork, runOut);
    std::fprintf(stderr, "no level %s\n", runLevelName);
    return 2;
  }

  gRoot = fs::temp_directory_path() / ("game_frame_bench_" + std::to_string(getpid()));
  fs::remove_all(gRoot);
  fs::create_directories(gRoot);
  std::fprintf(stderr, "building the sample disc in %s\n", gRoot.c_str());
  const std::string build = std::string(DATATOOL_PATH) + " mkdisc '" + GAME_DATA_MANIFEST + "' '" +
                            (gRoot / "discs" / "disc").string() + "' > '" + (gRoot / "mkdisc.txt").string() +
                            "' 2>&1";
  if (std::system(build.c_str()) != 0) {
    std::fprintf(stderr, "the disc did not build: see %s\n", (gRoot / "mkdisc.txt").c_str());
    return 1;
  }
  for (const Level& level : kLevels) {
    for (int workers : {1, 0}) {
      const std::string name = std::string("GameFrame/") + level.name + (workers == 1 ? "/workers:1" : "/workers:default");
      benchmark::RegisterBenchmark(name.c_str(), BM_GameFrame, &level, workers)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printLayers();
  if (!std::getenv("GAME_FRAME_BENCH_KEEP")) fs::remove_all(gRoot);
  return 0;
}
