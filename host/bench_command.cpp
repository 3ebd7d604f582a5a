// qvf-host bench: the speed of Process through the real DLL, set against an
// in-place memory pass over an equal buffer measured in the same run.
//
// The plug-in reads its switches from its settings file, which lives beside
// the host's executable ("Plugins\<module>.ini") and which Done rewrites. So
// that a bench neither depends on nor changes the user's settings, it runs
// in a private instance: a temporary folder holding copies of this program
// and of the DLL plus a settings file with the requested switches; the copy
// does the measuring and the folder is removed afterwards.
#include <windows.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/commands.h"
#include "host/console.h"
#include "host/crash_report.h"
#include "host/plugin_module.h"
#include "host/test_pattern.h"
#include "host/text.h"

namespace qvf::host {
namespace {

constexpr int kRounds = 5;

QVF_BOUNDARY int32_t QVF_CDECL everyChannelExists(int64_t) { return 1; }

// The reference pass: every byte inverted in place with the widest vectors
// the CPU has, so the plug-in is measured against a fair memory pass.
__attribute__((target("avx512f"))) void xorPassAvx512(uint8_t* bytes, size_t size) {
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
  return elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

bool writeTextFile(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  return CloseHandle(file) && ok;
}

// Removes the private instance: the files of its top folder and of its
// Plugins folder (nothing else is ever created there), then the folders.
void removeInstance(const std::wstring& root) {
  for (const std::wstring& folder : {root + L"Plugins\\", root}) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((folder + found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }
}

// Per-user storage (HKLM\SOFTWARE\Quorvane, StoreInUsersFolder nonzero)
// moves the settings file out of the host's folder into the user's profile,
// where a private instance cannot keep it apart.
bool settingsStoredPerUser() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvane", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  LONG status = RegQueryValueExW(key, L"StoreInUsersFolder", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && value != 0;
}

std::string settingsText(const std::string& switches) {
  auto on = [&](char c) { return switches.find(c) != std::string::npos ? "1" : "0"; };
  return std::string("[SETTINGS]\r\nCommon=1\r\n[COMMON]\r\nHMirror=") + on('h') + "\r\nVMirror=" + on('v') +
         "\r\nInvColor=" + on('i') + "\r\n";
}

// Runs the measurement in a private instance and returns its exit code.
int benchInPrivateInstance(const BenchOptions& options) {
  if (settingsStoredPerUser()) {
    return fail(kExitBadUse,
                "bench: this machine keeps plug-in settings per user (HKLM\\SOFTWARE\\Quorvane StoreInUsersFolder), "
                "so a bench would use the user's own settings file; refusing");
  }
  std::wstring dllPath = widen(options.pluginPath);
  if (GetFileAttributesW(dllPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return fail(kExitBadUse, format("%s: %s", options.pluginPath.c_str(), errorText(GetLastError()).c_str()));
  }
  wchar_t self[MAX_PATH] = {};
  wchar_t temp[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 || GetTempPathW(MAX_PATH, temp) == 0) {
    return fail(kExitRunFailed, "bench: cannot find this program or the temporary folder");
  }
  std::wstring root = std::wstring(temp) + widen(format("qvf-bench-%lu-%lu\\", GetCurrentProcessId(), GetTickCount()));
  if (!CreateDirectoryW(root.c_str(), nullptr)) {
    return fail(kExitRunFailed, format("bench: cannot create %s: %s", toUtf8(root).c_str(), errorText(GetLastError()).c_str()));
  }
  size_t slash = dllPath.find_last_of(L"\\/");
  std::wstring dllName = slash == std::wstring::npos ? dllPath : dllPath.substr(slash + 1);
  std::wstring baseName = dllName.substr(0, dllName.find_last_of(L'.'));
  std::wstring hostCopy = root + L"qvf-host.exe";
  std::wstring dllCopy = root + dllName;
  if (!CopyFileW(self, hostCopy.c_str(), FALSE) || !CopyFileW(dllPath.c_str(), dllCopy.c_str(), FALSE) ||
      !CreateDirectoryW((root + L"Plugins").c_str(), nullptr) ||
      !writeTextFile(root + L"Plugins\\" + baseName + L".ini", settingsText(options.switches))) {
    DWORD code = GetLastError();
    removeInstance(root);
    return fail(kExitRunFailed, format("bench: cannot set up the private instance: %s", errorText(code).c_str()));
  }

  std::wstring commandLine = quoted(hostCopy) + L" bench " + quoted(dllCopy) + L" --format " +
                             widen(formatName(options.geometry.format)) +
                             widen(format(" --size %dx%d --seconds %g --private-instance", options.geometry.width,
                                          options.geometry.height, options.seconds));
  if (!options.switches.empty()) commandLine += L" --switches " + widen(options.switches);

  // The copy writes straight to this program's standard streams.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE process = GetCurrentProcess();
  HANDLE streams[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
  HANDLE inherited[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    if (streams[i] != nullptr && streams[i] != INVALID_HANDLE_VALUE) {
      DuplicateHandle(process, streams[i], process, &inherited[i], 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
  }
  startup.hStdInput = inherited[0];
  startup.hStdOutput = inherited[1];
  startup.hStdError = inherited[2];
  PROCESS_INFORMATION child{};
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');
  BOOL started = CreateProcessW(hostCopy.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                root.c_str(), &startup, &child);
  DWORD startError = GetLastError();
  for (HANDLE h : inherited) {
    if (h != nullptr) CloseHandle(h);
  }
  DWORD exitCode = kExitRunFailed;
  if (started) {
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  removeInstance(root);
  if (!started) return fail(kExitRunFailed, format("bench: cannot start the private instance: %s", errorText(startError).c_str()));
  return static_cast<int>(exitCode);
}

// The measurement itself, inside the private instance.
int benchHere(const BenchOptions& options) {
  PluginModule plugin;
  std::string error;
  if (!plugin.load(options.pluginPath, &error)) return fail(kExitBadUse, error);
  const PluginDescriptor& entry = plugin.descriptor();
  const FrameGeometry& geometry = options.geometry;

  InitInfo initInfo{};
  initInfo.channelExists = everyChannelExists;
  {
    PluginCall call("Init");
    entry.init(&initInfo);
  }
  FormatInfo formatInfo{};
  formatInfo.width = geometry.width;
  formatInfo.height = geometry.height;
  formatInfo.pixelFormat = geometry.pluginFormat();
  {
    PluginCall call("SetFormat");
    entry.setFormat(&formatInfo);
  }

  // ChannelInfo of channel 1, name "bench", stored inline.
  uint8_t channelBytes[32] = {1};
  std::memcpy(channelBytes + kChannelNameOffset, "bench", 6);
  std::vector<uint8_t> pixels(geometry.frameBytes());
  std::vector<uint8_t> reference(geometry.frameBytes());
  renderTestFrame(geometry, 0, pixels.data());
  std::vector<uint8_t> original = pixels;
  FrameInfo frame{};
  frame.pixels = pixels.data();
  frame.channel = reinterpret_cast<ChannelInfo*>(channelBytes);
  auto process = [&] { entry.process(&frame); };

  {
    PluginCall call("Process");
    process();
  }
  bool changed = pixels != original;
  if (options.switches.empty() == changed) {
    writeErr(format("qvf-host: warning: with switches \"%s\" the plug-in %s the frame; its settings file did not "
                    "take effect as written\n",
                    options.switches.c_str(), changed ? "changed" : "left unchanged"));
  }

  struct Pass {
    void (*run)(uint8_t*, size_t);
    const char* name;
  } memoryPass = {xorPassPlain, "plain"};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) {
    memoryPass = {xorPassAvx512, "AVX-512"};
  } else if (__builtin_cpu_supports("avx2")) {
    memoryPass = {xorPassAvx2, "AVX2"};
  } else if (__builtin_cpu_supports("sse2")) {
    memoryPass = {xorPassSse2, "SSE2"};
  }
  auto pass = [&] { memoryPass.run(reference.data(), reference.size()); };

  // Batch size: each of the 2 x kRounds timed batches takes about
  // seconds / (2 x kRounds).
  auto timeProcess = [&](int64_t frames) {
    PluginCall call("Process");
    return framesPerSecond(frames, process);
  };
  double estimate = std::max(timeProcess(3), 1.0);
  int64_t batch = std::max<int64_t>(3, static_cast<int64_t>(estimate * options.seconds / (2 * kRounds)));
  std::vector<double> processRates;
  std::vector<double> passRates;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    // Alternating batches share whatever load the machine has.
    double p = timeProcess(batch);
    double m = framesPerSecond(batch, pass);
    processRates.push_back(p);
    passRates.push_back(m);
    if (m > 0) ratios.push_back(p / m);
  }
  {
    PluginCall doneCall("Done");
    entry.done(nullptr);
  }
  const int32_t version = plugin.version();
  plugin.unload();

  const double bytes = static_cast<double>(geometry.frameBytes());
  double processFps = median(processRates);
  double passFps = median(passRates);
  double ratio = ratios.empty() ? 0 : median(ratios);
  std::string text;
  text += format("plug-in:     %s (interface version %ld)\n", plugin.fileName().c_str(), static_cast<long>(version));
  text += format("frames:      %s %dx%d, %zu bytes; switches %s; %d rounds of %lld frames\n",
                 formatName(geometry.format), geometry.width, geometry.height, geometry.frameBytes(),
                 options.switches.empty() ? "none" : options.switches.c_str(), kRounds, static_cast<long long>(batch));
  text += format("Process:     %.1f frames/s, %.1f MB/s\n", processFps, processFps * bytes / 1e6);
  text += format("memory pass: %.1f frames/s, %.1f MB/s (in-place XOR over an equal buffer, %s)\n", passFps,
                 passFps * bytes / 1e6, memoryPass.name);
  text += format("ratio:       %.2f (Process speed / memory pass speed, median of the rounds)\n", ratio);
  writeOut(text);
  return kExitOk;
}

}  // namespace

int benchCommand(const BenchOptions& options) {
  if (!options.inPrivateInstance) return benchInPrivateInstance(options);
  // Only the copy in a private instance measures in place: anywhere else the
  // plug-in would read and rewrite the settings beside this program.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L'\\') == std::wstring::npos ? 0 : folder.find_last_of(L'\\'));
  if (folder.find(L"\\qvf-bench-") == std::wstring::npos) {
    return fail(kExitBadUse, "--private-instance is for the bench's own private copy of the host");
  }
  return benchHere(options);
}

}  // namespace qvf::host
