// Load and save of settings files of 1x, 2x, 4x and 8x a base size of about
// 1 MB (many channel sections): the time per byte should stay flat as the
// file grows (linear cost). Compare bytes_per_second across the sizes of one
// run; nothing here is a pass/fail check.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <string>

#include "settings/settings_store.h"
#include "unit/settings/fake_os.h"

namespace {

constexpr const char* kPath = "C:\\Host\\Plugins\\QVF_Inverse.ini";
constexpr int kBaseChannels = 22000;  // about 1 MB of text

int32_t everyChannelExists(int64_t) { return 1; }

// A file as the plug-in writes it, with `channels` channel sections.
const std::string& settingsText(int channels) {
  static std::map<int, std::string> cache;
  std::string& text = cache[channels];
  if (!text.empty()) return text;
  text = "[DIALOG]\r\nDlgWndPosX=200\r\nDlgWndPosY=150\r\n[SETTINGS]\r\nCommon=0\r\n"
         "[COMMON]\r\nHMirror=0\r\nVMirror=0\r\nInvColor=0\r\n";
  uint32_t state = 12345;
  char number[24];
  auto appendNumber = [&](int64_t value) {
    const auto end = std::to_chars(number, number + sizeof(number), value).ptr;
    text.append(number, end);
  };
  for (int i = 0; i < channels; ++i) {
    state = state * 1664525u + 1013904223u;
    const int64_t id = static_cast<int64_t>(state % 1000000007u) * (i % 2 == 0 ? 1 : -1) + i;
    text += '[';
    appendNumber(id == 0 ? 1 : id);
    text += "]\r\nHMirror=";
    appendNumber(state >> 31);
    text += "\r\nVMirror=";
    appendNumber((state >> 30) & 1);
    text += "\r\nInvColor=";
    appendNumber((state >> 29) & 1);
    text += "\r\n";
  }
  return text;
}

qvf::test::FakeOs makeOs(const std::string& text) {
  qvf::test::FakeOs os;
  os.folders.insert("C:\\Host\\Plugins");
  os.files[kPath] = qvf::test::toBytes(text);
  return os;
}

// Bytes per second for the file's size: its ratio between the sizes is the
// per-byte cost ratio.
void perByte(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Init: read the file and build the record list.
void LoadSettings(benchmark::State& state) {
  const std::string& text = settingsText(kBaseChannels * static_cast<int>(state.range(0)));
  qvf::test::FakeOs os = makeOs(text);
  for (auto _ : state) {
    qvf::SettingsStore store;
    store.loadSettings(os, 0, "QVF_Inverse", 0, &everyChannelExists);
    benchmark::DoNotOptimize(store.currentIndex());
  }
  perByte(state, text.size());
}

// Done: render the whole file and write it (the window position changes each
// time, so the text always differs from the file and is written).
void SaveSettings(benchmark::State& state) {
  const std::string& text = settingsText(kBaseChannels * static_cast<int>(state.range(0)));
  qvf::test::FakeOs os = makeOs(text);
  qvf::SettingsStore store;
  store.loadSettings(os, 0, "QVF_Inverse", 0, &everyChannelExists);
  int32_t x = 0;
  for (auto _ : state) {
    store.setDialogPos(++x % 1000, 150);
    store.saveSettings();
  }
  benchmark::DoNotOptimize(os.writeNewFileCalls);
  perByte(state, text.size());
}

// Done with nothing changed: rendered and compared with the file, not written.
void SaveUnchanged(benchmark::State& state) {
  const std::string& text = settingsText(kBaseChannels * static_cast<int>(state.range(0)));
  qvf::test::FakeOs os = makeOs(text);
  qvf::SettingsStore store;
  store.loadSettings(os, 0, "QVF_Inverse", 0, &everyChannelExists);
  for (auto _ : state) store.saveSettings();
  if (os.writeNewFileCalls != 0) state.SkipWithError("an unchanged save wrote the file");
  perByte(state, text.size());
}

BENCHMARK(LoadSettings)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveSettings)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveUnchanged)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
