// A small timing harness for the same cases as bench_transforms, for builds
// without Google Benchmark (the i686 build, run under wine). Each round runs
// every implementation once after another on the same hot frame, so that
// they share the machine's state; the table shows the fastest round of each
// (the least disturbed by other work on a shared machine) as the ratio to the
// XOR pass (its fastest round over all of the frame's rows). The SSE2, SSSE3
// and AVX2 variants are compared with the XOR pass of their own vector width
// (16 bytes for SSE2 and SSSE3, 32 for AVX2), everything else with the
// widest one.
// --offset N places the frames N bytes past a 64-byte boundary (0 to 63;
// the XOR pass runs on the same buffer).
// --only a,b,... runs just those implementations (and the XOR passes).
// --paired N measures each implementation against its XOR pass call by call
// (see runPaired) instead of in rounds.
//   bench_transforms_lite [--rounds N] [--filter TEXT] [--offset N] [--only LIST] [--paired N] [--smoke]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "transforms/frame_transforms.h"

namespace {

using qvf::bench::FrameBuffer;
using qvf::bench::FrameCase;
using qvf::bench::Impl;
using qvf::bench::OpCase;

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

bool isYardstick(const Impl& impl) { return impl.name.compare(0, 3, "xor") == 0; }

// The XOR pass an implementation is compared with: the one of its width.
const char* yardstickOf(const Impl& impl) {
  using qvf::transforms::Variant;
  switch (static_cast<Variant>(impl.variant)) {
    case Variant::Sse2:
    case Variant::Ssse3: return "xor16";
    case Variant::Avx2: return "xor32";
    default: return "xor";
  }
}

// Seconds per run of impl on the frame, over `reps` runs.
double timeRuns(const Impl& impl, uint8_t* pixels, const FrameCase& frame, const OpCase& op, int reps) {
  qvf::bench::prepare(impl);
  impl.run(pixels, frame, op);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) impl.run(pixels, frame, op);
  const auto stop = std::chrono::steady_clock::now();
  qvf::transforms::resetVariant();
  return std::chrono::duration<double>(stop - start).count() / reps;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// --paired N: every implementation alternates with the XOR pass of its width
// on the same frame, call by call, N times; a row shows the median of the
// pairs' ratios (pass time / implementation time). Neighbouring calls meet
// the same load on a shared machine, so this holds up where whole rounds of
// every implementation do not.
void runPaired(const std::vector<Impl>& impls, size_t yardsticks, const std::string& filter, size_t offset, int pairs) {
  using Clock = std::chrono::steady_clock;
  std::printf("| frame | op | pass GB/s (median) |");
  for (size_t i = yardsticks; i < impls.size(); ++i) std::printf(" %s |", impls[i].name.c_str());
  std::printf("\n|---|---|---|");
  for (size_t i = yardsticks; i < impls.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const FrameCase& frame : qvf::bench::frameCases()) {
    if (!filter.empty() && std::string(frame.name).find(filter) == std::string::npos) continue;
    FrameBuffer buffer(frame.bytes(), offset);
    for (const OpCase& op : qvf::bench::opCases()) {
      std::string passes;
      std::vector<double> ratios;
      for (size_t i = yardsticks; i < impls.size(); ++i) {
        const Impl* pass = nullptr;
        for (size_t k = 0; k < yardsticks; ++k)
          if (impls[k].name == yardstickOf(impls[i])) pass = &impls[k];
        if (pass == nullptr) {
          ratios.push_back(0);
          continue;
        }
        qvf::bench::prepare(impls[i]);
        std::vector<double> pairRatios, passSeconds;
        for (int n = 0; n < pairs + 2; ++n) {
          const auto t0 = Clock::now();
          pass->run(buffer.data, frame, op);
          const auto t1 = Clock::now();
          impls[i].run(buffer.data, frame, op);
          const auto t2 = Clock::now();
          if (n < 2) continue;  // warming up
          const double a = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t2 - t1).count();
          if (a > 0 && b > 0) {
            pairRatios.push_back(a / b);
            passSeconds.push_back(a);
          }
        }
        qvf::transforms::resetVariant();
        ratios.push_back(median(pairRatios));
        char text[48];
        std::snprintf(text, sizeof(text), "%s%s %.1f", passes.empty() ? "" : ", ", pass->name.c_str(),
                      frame.bytes() / median(passSeconds) / 1e9);
        if (passes.find(pass->name + " ") == std::string::npos) passes += text;
      }
      std::printf("| %s | %s | %s |", frame.name, op.name, passes.c_str());
      for (double r : ratios) std::printf(" %.2f |", r);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  std::string filter;
  std::string only;
  bool smoke = false;
  int pairs = 0;
  size_t offset = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) {
      filter = argv[++i];
    } else if (!std::strcmp(argv[i], "--offset") && i + 1 < argc) {
      offset = static_cast<size_t>(std::atoi(argv[++i])) % 64;
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = std::string(",") + argv[++i] + ",";
    } else if (!std::strcmp(argv[i], "--paired") && i + 1 < argc) {
      pairs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--smoke")) {
      smoke = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--filter TEXT] [--offset N] [--only LIST] [--paired N] [--smoke]\n", argv[0]);
      return 2;
    }
  }
  if (smoke) {
    rounds = 1;
    if (filter.empty()) filter = "SD_";
  }
  const std::string wrong = qvf::bench::verifyImplementations();
  if (!wrong.empty()) {
    std::fprintf(stderr, "bench: %s differs from the reference\n", wrong.c_str());
    return 1;
  }
  std::vector<Impl> impls;
  for (const Impl& impl : qvf::bench::implementations())
    if (only.empty() || isYardstick(impl) || only.find("," + impl.name + ",") != std::string::npos)
      impls.push_back(impl);
  size_t yardsticks = 0;
  while (yardsticks < impls.size() && isYardstick(impls[yardsticks])) ++yardsticks;
  if (pairs > 0) {
    std::printf(
        "dispatched variant: %s; median of %d alternating pairs; frames %zu bytes past a 64-byte boundary; ratio = "
        "throughput / throughput of the XOR pass (sse2, ssse3: xor16; avx2: xor32; the rest: xor)\n\n",
        qvf::transforms::variantName(qvf::transforms::activeVariant()), pairs, offset);
    runPaired(impls, yardsticks, filter, offset, pairs);
    return 0;
  }
  std::printf(
      "dispatched variant: %s; best of %d rounds; frames %zu bytes past a 64-byte boundary; ratio = throughput / "
      "throughput of the XOR pass (sse2, ssse3: xor16; avx2: xor32; the rest: xor)\n\n",
      qvf::transforms::variantName(qvf::transforms::activeVariant()), rounds, offset);
  std::printf("| frame | op |");
  for (const Impl& impl : impls) std::printf(isYardstick(impl) ? " %s GB/s |" : " %s |", impl.name.c_str());
  std::printf(" best/unit8 |\n|---|---|");
  for (size_t i = 0; i < impls.size(); ++i) std::printf("---|");
  std::printf("---|\n");
  for (const FrameCase& frame : qvf::bench::frameCases()) {
    if (!filter.empty() && std::string(frame.name).find(filter) == std::string::npos) continue;
    FrameBuffer buffer(frame.bytes(), offset);
    const int reps = smoke ? 1 : std::max<int>(1, static_cast<int>((16u << 20) / frame.bytes()));
    // The XOR passes do the same work in every row of a frame, but their
    // speed depends on what ran before them (on an AMD Zen 4 the 16-byte
    // pass ran at 29.5 or at 47 GB/s from row to row): each is taken at its
    // fastest over all rows of the frame, the speed it can reach.
    std::vector<std::vector<double>> rows;
    for (const OpCase& op : qvf::bench::opCases()) {
      std::vector<std::vector<double>> seconds(impls.size());
      for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < impls.size(); ++i)
          seconds[i].push_back(timeRuns(impls[i], buffer.data, frame, op, reps));
      rows.emplace_back(impls.size());
      for (size_t i = 0; i < impls.size(); ++i) rows.back()[i] = fastest(seconds[i]);
    }
    std::vector<double> passes(yardsticks, 0.0);
    for (const std::vector<double>& med : rows)
      for (size_t i = 0; i < yardsticks; ++i)
        if (passes[i] == 0 || med[i] < passes[i]) passes[i] = med[i];
    auto yardstick = [&](const char* name) {
      for (size_t i = 0; i < yardsticks; ++i)
        if (impls[i].name == name) return passes[i];
      return 0.0;
    };
    for (size_t row = 0; row < rows.size(); ++row) {
      const std::vector<double>& med = rows[row];
      std::printf("| %s | %s |", frame.name, qvf::bench::opCases()[row].name);
      for (size_t i = 0; i < yardsticks; ++i) std::printf(" %.1f |", frame.bytes() / med[i] / 1e9);
      double unit8 = 0, best = 0;
      for (size_t i = yardsticks; i < impls.size(); ++i) {
        const double xorSeconds = yardstick(yardstickOf(impls[i]));
        std::printf(" %.2f |", xorSeconds > 0 ? xorSeconds / med[i] : 0.0);
        if (impls[i].name == "unit8") unit8 = med[i];
        if (impls[i].variant > 0 && (best == 0 || med[i] < best)) best = med[i];
      }
      std::printf(" %.1f |\n", best > 0 && unit8 > 0 ? unit8 / best : 0.0);
    }
    std::printf("| %s | fastest XOR passes |", frame.name);
    for (size_t i = 0; i < yardsticks; ++i) std::printf(" %.1f |", frame.bytes() / passes[i] / 1e9);
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
