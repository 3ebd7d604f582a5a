// Google Benchmark program (native): every operation and the all-three pass
// on SD, HD and 4K frames, for the yardstick XOR pass, the 8-byte-unit
// implementation, the reference and each vector variant. Bytes per second
// are reported per benchmark; bench/ratios.py turns a JSON run into the
// table of ratios to the XOR pass measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_cases.h"
#include "transforms/frame_transforms.h"

namespace {

using qvf::bench::FrameBuffer;
using qvf::bench::FrameCase;
using qvf::bench::Impl;
using qvf::bench::OpCase;

void runCase(benchmark::State& state, const FrameCase& frame, const OpCase& op, const Impl& impl) {
  FrameBuffer buffer(frame.bytes());
  qvf::bench::prepare(impl);
  impl.run(buffer.data, frame, op);  // warm the caches
  for (auto _ : state) {
    impl.run(buffer.data, frame, op);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.bytes()));
  state.SetLabel(qvf::transforms::variantName(qvf::transforms::activeVariant()));
  qvf::transforms::resetVariant();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string wrong = qvf::bench::verifyImplementations();
  if (!wrong.empty()) {
    std::fprintf(stderr, "bench: %s differs from the reference\n", wrong.c_str());
    return 1;
  }
  static const std::vector<Impl> impls = qvf::bench::implementations();
  for (const FrameCase& frame : qvf::bench::frameCases())
    for (const Impl& impl : impls) {
      if (impl.name.compare(0, 3, "xor") == 0) {
        benchmark::RegisterBenchmark((std::string(frame.name) + "/" + impl.name).c_str(),
                                     [&frame, &impl](benchmark::State& s) { runCase(s, frame, OpCase{"xor", 0, 0, 0}, impl); })
            ->Unit(benchmark::kMicrosecond);
        continue;
      }
      for (const OpCase& op : qvf::bench::opCases())
        benchmark::RegisterBenchmark((std::string(frame.name) + "/" + op.name + "/" + impl.name).c_str(),
                                     [&frame, &op, &impl](benchmark::State& s) { runCase(s, frame, op, impl); })
            ->Unit(benchmark::kMicrosecond);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
