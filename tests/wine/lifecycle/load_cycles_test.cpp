// Loading and unloading the real DLL many times in one process, each time
// through a whole session (Init, a frame, the settings window, Done): the
// process's kernel handles, committed private memory, TLS indexes and GDI and USER objects
// end where they started. A fixture DLL that leaks on purpose shows that
// every one of these counts sees a leak of one object per load.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "harness/process_resources.h"
#include "wine/common/host_folder.h"
#include "wine/common/process_counts.h"
#include "wine/ui/gui_host.h"

namespace qvf::test {
namespace {

constexpr int kCycles = 100;

// The system makes a few objects of its own once, at some cycle (wine: one
// more kernel handle, sometimes early, sometimes late). Over all the cycles
// and over their second half the counts may grow by at most this many
// objects; a leak of one object per cycle grows by 100 and 50.
constexpr int64_t kOneTimeObjects = 2;
// Committed private memory: heap pages stay committed once touched. The
// bound is far below a leak of even 2 KB per cycle.
constexpr int64_t kMemorySlack = 64 * 1024;

struct Counts {
  harness::ProcessResources process;
  uint32_t tlsSlots = 0;
};

Counts countNow() { return Counts{harness::countProcessResources(), tlsSlotsInUse()}; }

struct Growth {
  int64_t handles = 0;
  int64_t memory = 0;
  int64_t tlsSlots = 0;
  int64_t gdi = 0;
  int64_t user = 0;
};

Growth operator-(const Counts& after, const Counts& before) {
  const harness::ProcessResources& a = after.process;
  const harness::ProcessResources& b = before.process;
  return Growth{int64_t{a.kernelHandles} - b.kernelHandles, static_cast<int64_t>(a.committedBytes - b.committedBytes),
                int64_t{after.tlsSlots} - before.tlsSlots, int64_t{a.gdiObjects} - b.gdiObjects,
                int64_t{a.userObjects} - b.userObjects};
}

std::string describe(const Growth& g) {
  return "handles " + std::to_string(g.handles) + ", memory " + std::to_string(g.memory) + " bytes, TLS slots " +
         std::to_string(g.tlsSlots) + ", GDI " + std::to_string(g.gdi) + ", USER " + std::to_string(g.user);
}

// Growth over all cycles and over their second half.
struct CycleGrowth {
  Growth whole;
  Growth secondHalf;
};

std::string describe(const CycleGrowth& g) {
  return "over " + std::to_string(kCycles) + " cycles: " + describe(g.whole) + "; over the last " +
         std::to_string(kCycles / 2) + ": " + describe(g.secondHalf);
}

// Runs two warm-up cycles (the system builds its caches on first use), then
// kCycles counted ones.
CycleGrowth growthOver(const std::function<void()>& cycle) {
  cycle();
  cycle();
  const Counts before = countNow();
  for (int i = 0; i < kCycles / 2; ++i) cycle();
  const Counts half = countNow();
  for (int i = kCycles / 2; i < kCycles; ++i) cycle();
  const Counts after = countNow();
  return CycleGrowth{after - before, after - half};
}

bool unchanged(const Growth& g) {
  return g.handles <= kOneTimeObjects && g.tlsSlots <= kOneTimeObjects && g.gdi <= kOneTimeObjects &&
         g.user <= kOneTimeObjects && g.memory <= kMemorySlack;
}

bool unchanged(const CycleGrowth& g) { return unchanged(g.whole) && unchanged(g.secondHalf); }

class LoadCycles : public ::testing::Test {
 protected:
  void SetUp() override { clearPluginsFolder(); }
  void TearDown() override { clearPluginsFolder(); }

  // One whole session of the real DLL: load, Init, SetFormat, a frame on the
  // host's thread and one on a thread of its own, the settings window shown
  // and refreshed, Done, FreeLibrary.
  void session() {
    PluginSession plugin;
    ASSERT_TRUE(plugin.ready());
    ASSERT_EQ(switchesOf(plugin.frame(7, "Seven")), Switches{});
    std::thread([&] { plugin.frame(8, "Eight"); }).join();
    plugin.showSettings(host_.handle());
    ASSERT_NE(settingsWindow(), nullptr);
    loop_.drain();
    plugin.done();
    plugin.unload();
    loop_.drain();
    ASSERT_TRUE(processDialogs().empty());
  }

  HostWindow host_;
  MessageLoop loop_;
};

TEST_F(LoadCycles, WholeSessionsLeaveNothingBehind) {
  const CycleGrowth growth = growthOver([&] { session(); });
  EXPECT_TRUE(unchanged(growth)) << describe(growth);
}

// The DLL's own thread calls, in a fixture DLL of their own: exceptions
// thrown and caught and thread_local counters on this thread and on threads
// that end while the module is loaded, every cycle: the results are right
// (counters start anew with every load) and nothing is left behind.
TEST(RuntimeThreads, ExceptionsAndThreadLocalsOnManyThreadsLeaveNothingBehind) {
  using Exercise = int (*)();
  int wrong = 0;
  const CycleGrowth growth = growthOver([&] {
    HMODULE fixture = LoadLibraryA(QVF_RUNTIME_FIXTURE_DLL_PATH);
    ASSERT_NE(fixture, nullptr);
    auto exercise = reinterpret_cast<Exercise>(reinterpret_cast<void*>(GetProcAddress(fixture, "exerciseRuntime")));
    auto labelLength = reinterpret_cast<Exercise>(reinterpret_cast<void*>(GetProcAddress(fixture, "labelLength")));
    ASSERT_NE(exercise, nullptr);
    ASSERT_NE(labelLength, nullptr);
    const int text = labelLength() + 1;
    if (exercise() != 1000 + text || exercise() != 2000 + text) ++wrong;
    for (int t = 0; t < 2; ++t) {
      std::thread([&] {
        if (exercise() != 1000 + text) ++wrong;
      }).join();
    }
    FreeLibrary(fixture);
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(unchanged(growth)) << describe(growth);
}

// The same counts over a fixture DLL that leaks one object of each kind per
// load: each count sees its leak, and an innocent load of it sees none.
class PlantedLeaks : public ::testing::TestWithParam<const char*> {};

CycleGrowth fixtureGrowth(const char* kind) {
  SetEnvironmentVariableA("QVF_PLANTED_LEAK", kind);
  CycleGrowth growth = growthOver([] {
    HMODULE fixture = LoadLibraryA(QVF_LEAK_FIXTURE_DLL_PATH);
    ASSERT_NE(fixture, nullptr);
    FreeLibrary(fixture);
  });
  SetEnvironmentVariableA("QVF_PLANTED_LEAK", nullptr);
  return growth;
}

TEST_P(PlantedLeaks, EachCountSeesItsLeak) {
  const std::string kind = GetParam();
  const CycleGrowth growth = fixtureGrowth(kind.c_str());
  EXPECT_FALSE(unchanged(growth)) << kind << ": " << describe(growth);
  const Growth& h = growth.secondHalf;
  if (kind == "handle") {
    EXPECT_GE(h.handles, kCycles / 2);
  } else if (kind == "memory") {
    EXPECT_GE(h.memory, int64_t{kCycles / 2} * 24 * 1024);
  } else if (kind == "tls") {
    EXPECT_GE(h.tlsSlots, kCycles / 2);
  } else if (kind == "gdi") {
    EXPECT_GE(h.gdi, kCycles / 2);
  } else {
    EXPECT_GE(h.user, kCycles / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedLeaks, ::testing::Values("handle", "memory", "tls", "gdi", "user"),
                         [](const auto& info) { return std::string(info.param); });

TEST(PlantedLeaksControl, FixtureWithoutLeakCountsNothing) {
  const CycleGrowth growth = fixtureGrowth("");
  EXPECT_TRUE(unchanged(growth)) << describe(growth);
}

}  // namespace
}  // namespace qvf::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) qvf::test::doNotWaitForAWindowManager();
  return RUN_ALL_TESTS();
}
