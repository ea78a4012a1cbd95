// A patrol on the bundled floor run as the batch tools run one: its folder
// laid out, a child forked from here with the patrol linked in, its end
// collected from its output and trace, the folder removed. Beside
// patrol_benchmark's patrol_on_the_floor (the same patrol in a child that
// does nothing else), the difference is what a run costs the tools.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "platform/sim/batch/patrol_runs.h"

namespace {

void patrol_run_by_the_tools(benchmark::State &state) {
  setenv("ROBOT_SIM_OUTSIDE", "off", 1);  // as the tools' runs are by default
  const std::string scenario = "0 map " ROBOT_ROOMS "/floor.yaml\n0 start 150 60 90\n0 channel 6 0 0 1000\n"
                               "0 batt 780\n900 end\n";
  const auto batch = sim::batch::make_batch_folder("patrol_runs_benchmark");
  int run = 0;
  for (auto _ : state) {
    const auto root = sim::batch::lay_out_run(batch, run, 1, scenario);
    int status = 0;
    waitpid(sim::batch::start_run(ROBOT_LINKED_PATROL, root, 1), &status, 0);
    const sim::batch::outcome o = sim::batch::collect(root, run++, 1, WIFEXITED(status) ? WEXITSTATUS(status) : -1, false);
    if (o.ending != "patrol ended: the course is complete") {
      state.SkipWithError(("the run ended otherwise: " + o.ending).c_str());
      break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(batch, ignored);
}

BENCHMARK(patrol_run_by_the_tools)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
