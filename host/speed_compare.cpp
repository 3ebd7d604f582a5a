/*
 * Times a Process callback against an in-place pass that inverts every byte of a frame-sized
 * buffer with the widest vectors the CPU reports. A three-frame trial sizes the batches. Each of
 * kRounds rounds then times one batch of Process and one batch of the pass. The result holds the
 * medians of both rates and of their per-round ratios.
 */
#include "host/speed_compare.h"

#include <windows.h>
#include <immintrin.h>

#include <algorithm>
#include <vector>

#include "host/crash_report.h"

namespace qvf::host {
namespace {

constexpr int kRounds = 5;

// The target attribute enables AVX-512 for this function only, so it runs only after the runtime
// check below; a 100-byte buffer takes one 64-byte step and then 36 bytes in the tail loop.
__attribute__((target("avx512f"))) void xorPassAvx512(uint8_t* bytes, size_t size) {
  // All bits are set, so the XOR inverts every byte.
  const __m512i ones = _mm512_set1_epi32(-1);
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    _mm512_storeu_si512(bytes + i, _mm512_xor_si512(_mm512_loadu_si512(bytes + i), ones));
  }
  for (; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

__attribute__((target("avx2"))) void xorPassAvx2(uint8_t* bytes, size_t size) {
  const __m256i ones = _mm256_set1_epi32(-1);
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    auto* p = reinterpret_cast<__m256i*>(bytes + i);
    _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
  }
  for (; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

__attribute__((target("sse2"))) void xorPassSse2(uint8_t* bytes, size_t size) {
  const __m128i ones = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    auto* p = reinterpret_cast<__m128i*>(bytes + i);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), ones));
  }
  for (; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void xorPassPlain(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

double seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Fn>
double framesPerSecond(int64_t frames, Fn&& fn) {
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  QueryPerformanceCounter(&start);
  for (int64_t i = 0; i < frames; ++i) fn();
  QueryPerformanceCounter(&end);
  double elapsed = seconds(start, end);
  // A zero tick interval yields 0 rather than a division by zero.
  return elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // With an even count this takes the upper middle value; five rounds give index 2 of 0..4.
  return values[values.size() / 2];
}

}  // namespace

SpeedComparison compareWithMemoryPass(void (*process)(void*), void* context, size_t frameBytes, double seconds) {
  SpeedComparison result;
  // This is the byte-loop fallback, and passName then stays "plain".
  void (*memoryPass)(uint8_t*, size_t) = xorPassPlain;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) {
    memoryPass = xorPassAvx512;
    result.passName = "AVX-512";
  } else if (__builtin_cpu_supports("avx2")) {
    memoryPass = xorPassAvx2;
    result.passName = "AVX2";
  } else if (__builtin_cpu_supports("sse2")) {
    memoryPass = xorPassSse2;
    result.passName = "SSE2";
  }
  std::vector<uint8_t> reference(frameBytes);
  auto pass = [&] { memoryPass(reference.data(), reference.size()); };
  auto timeProcess = [&](int64_t frames) {
    // Only the Process batches are marked for the crash report, not the memory pass.
    PluginCall call("Process");
    return framesPerSecond(frames, [&] { process(context); });
  };
  // Batch size: each of the 2 x kRounds timed batches takes about
  // seconds / (2 x kRounds).
  double estimate = std::max(timeProcess(3), 1.0);
  result.batch = std::max<int64_t>(3, static_cast<int64_t>(estimate * seconds / (2 * kRounds)));
  result.rounds = kRounds;
  std::vector<double> processRates;
  std::vector<double> passRates;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double p = timeProcess(result.batch);
    double m = framesPerSecond(result.batch, pass);
    processRates.push_back(p);
    passRates.push_back(m);
    // A pass rate of 0 drops that round's ratio, so ratios may hold fewer values than the rates,
    // and an empty ratios list makes the result's ratio 0.
    if (m > 0) ratios.push_back(p / m);
  }
  result.processFps = median(processRates);
  result.passFps = median(passRates);
  result.ratio = median(ratios);
  return result;
}

}  // namespace qvf::host
