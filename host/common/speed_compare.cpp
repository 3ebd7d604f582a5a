#include "host/common/speed_compare.h"

#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <vector>

#include "host/common/crash_report.h"

namespace qvf::host {
namespace {

constexpr int kRounds = 5;
constexpr int64_t kMaxPairs = 200000;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double secondsNow() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

SpeedComparison compareWithMemoryPass(void (*process)(void*), void* context, uint8_t* frame, size_t frameBytes,
                                      double seconds, const harness::MemoryPass* chosen) {
  SpeedComparison result;
  const harness::MemoryPass pass = chosen != nullptr ? *chosen : harness::widestMemoryPass();
  result.passName = pass.name;
  result.passVectorBytes = pass.vectorBytes;
  PluginCall call("Process");

  // The single calls are timed with the time-stamp counter: reading it costs
  // a few nanoseconds, against the microseconds of the smallest frame. The
  // counter's rate comes from the performance counter over the whole run.
  const double startSeconds = secondsNow();
  const uint64_t startTicks = __rdtsc();
  // A few pairs first, warming the caches and estimating the time of one.
  for (int i = 0; i < 3; ++i) {
    process(context);
    pass.run(frame, frameBytes);
  }
  const double pairSeconds = std::max(secondsNow() - startSeconds, 1e-9) / 3;
  result.rounds = kRounds;
  // At most kMaxPairs per round: every pair keeps two timings, and a tiny
  // frame would otherwise ask for millions of them (memory this 32-bit
  // program may not have); such rounds then take less than asked.
  result.batch = std::clamp<int64_t>(static_cast<int64_t>(seconds / kRounds / pairSeconds), 9, kMaxPairs);

  std::vector<double> processTicks, passTicks, roundRatios, pairRatios;
  processTicks.reserve(static_cast<size_t>(result.batch) * kRounds);
  passTicks.reserve(static_cast<size_t>(result.batch) * kRounds);
  for (int round = 0; round < kRounds; ++round) {
    pairRatios.clear();
    for (int64_t i = 0; i < result.batch; ++i) {
      const uint64_t t0 = __rdtsc();
      process(context);
      const uint64_t t1 = __rdtsc();
      pass.run(frame, frameBytes);
      const uint64_t t2 = __rdtsc();
      if (t1 <= t0 || t2 <= t1) continue;  // the counter went backwards (a move to another core)
      processTicks.push_back(static_cast<double>(t1 - t0));
      passTicks.push_back(static_cast<double>(t2 - t1));
      pairRatios.push_back(static_cast<double>(t2 - t1) / static_cast<double>(t1 - t0));
    }
    if (!pairRatios.empty()) roundRatios.push_back(median(pairRatios));
  }
  const double ticksPerSecond =
      static_cast<double>(__rdtsc() - startTicks) / std::max(secondsNow() - startSeconds, 1e-9);
  const double processMedian = median(processTicks), passMedian = median(passTicks);
  result.processFps = processMedian > 0 ? ticksPerSecond / processMedian : 0;
  result.passFps = passMedian > 0 ? ticksPerSecond / passMedian : 0;
  result.ratio = median(roundRatios);
  if (!roundRatios.empty()) {
    const auto [low, high] = std::minmax_element(roundRatios.begin(), roundRatios.end());
    result.lowestRound = *low;
    result.highestRound = *high;
  }
  return result;
}

}  // namespace qvf::host
