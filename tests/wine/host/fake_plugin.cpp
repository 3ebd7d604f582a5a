// Stand-in plug-ins for the host's tests, built from this one file:
//  - host_fake_plugin.dll: interface version 3; writes every call it gets
//    to the log file named by QVF_FAKE_LOG and crashes on request
//    (QVF_FAKE_CRASH = Init, Process, Done or abort), and closes the host's
//    window as a user would (QVF_FAKE_CLOSE_HOST = show: when ShowSettings
//    gets it; frame5: at the sixth frame); when QVF_DISABLE_ variables of
//    the vector sets were set as it was loaded, Init logs them first; it
//    writes "host_fake_plugin: loaded" to the debug output when loaded (and
//    "host_fake_plugin: kernels X" with QVF_FAKE_KERNELS=X); with
//    QVF_FAKE_INVERT=1 it inverts every frame (it reads no settings file);
//  - host_fake_v2.dll: the same exports, interface version 2;
//  - host_not_plugin.dll (FAKE_NO_EXPORTS): a DLL without the exports.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "abi/host_records.h"

#ifndef FAKE_VERSION
#define FAKE_VERSION 3
#endif

namespace {

using qvf::ChannelInfo;
using qvf::FormatInfo;
using qvf::FrameInfo;
using qvf::InitInfo;

qvf::ChannelExistsFn gExists = nullptr;
HWND gHostWindow = nullptr;
int64_t gFrames = 0;
int64_t gLastId = 0;
char gLastName[256] = {};

void logLine(const char* text) {
  char path[MAX_PATH] = {};
  if (GetEnvironmentVariableA("QVF_FAKE_LOG", path, MAX_PATH) == 0) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  WriteFile(file, "\n", 1, &written, nullptr);
  CloseHandle(file);
}

// The vector-set variables as the process environment held them when the
// DLL was loaded (a plug-in reads them then): "QVF_DISABLE_AVX2=1 ...".
std::string vectorVariablesAtLoad() {
  std::string seen;
  for (const char* name : {"QVF_DISABLE_SSE2", "QVF_DISABLE_SSSE3", "QVF_DISABLE_AVX2", "QVF_DISABLE_AVX512"}) {
    char value[32] = {};
    if (GetEnvironmentVariableA(name, value, sizeof(value)) > 0) {
      seen += (seen.empty() ? "" : " ") + std::string(name) + "=" + value;
    }
  }
  return seen;
}
const std::string gVectorVariables = vectorVariablesAtLoad();

// A line of debug output, written wide, as the DLL loads, and with
// QVF_FAKE_KERNELS=name a second one naming a vector set as QVF_Inverse does:
// the host collects what a plug-in writes there while loading it.
bool announce() {
  OutputDebugStringW(L"host_fake_plugin: loaded\n");
  char kernels[32] = {};
  if (GetEnvironmentVariableA("QVF_FAKE_KERNELS", kernels, sizeof(kernels)) > 0) {
    OutputDebugStringA(("host_fake_plugin: kernels " + std::string(kernels) + "\n").c_str());
  }
  return true;
}
const bool gAnnounced = announce();

bool closeRequestedAt(const char* when) {
  char value[32] = {};
  return GetEnvironmentVariableA("QVF_FAKE_CLOSE_HOST", value, sizeof(value)) > 0 && std::strcmp(value, when) == 0;
}

bool crashRequested(const char* where) {
  char value[32] = {};
  return GetEnvironmentVariableA("QVF_FAKE_CRASH", value, sizeof(value)) > 0 && std::strcmp(value, where) == 0;
}

void crash() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

QVF_BOUNDARY void QVF_CDECL fakeInit(InitInfo* info) {
  if (crashRequested("Init")) crash();
  gExists = info->channelExists;
  if (!gVectorVariables.empty()) logLine(("Loaded with " + gVectorVariables).c_str());
  char line[128];
  std::snprintf(line, sizeof(line), "Init hostWord=%lu exists=%d thread=%lu", static_cast<unsigned long>(info->hostWord),
                info->channelExists != nullptr ? 1 : 0, GetCurrentThreadId());
  logLine(line);
}

size_t gFrameBytes = 0;

QVF_BOUNDARY int32_t QVF_CDECL fakeSetFormat(FormatInfo* format) {
  const bool known = format->pixelFormat == qvf::kPixelFormatYuy2 || format->pixelFormat == qvf::kPixelFormatRgb24;
  gFrameBytes = known && format->width > 0 && format->height > 0
                    ? static_cast<size_t>(format->width) * static_cast<size_t>(format->height) *
                          (format->pixelFormat == qvf::kPixelFormatRgb24 ? 3 : 2)
                    : 0;
  char line[128];
  std::snprintf(line, sizeof(line), "SetFormat %ldx%ld format=%ld", static_cast<long>(format->width),
                static_cast<long>(format->height), static_cast<long>(format->pixelFormat));
  logLine(line);
  return 1;
}

// Logs the frame number whenever the channel (id or name) differs from the
// frame before; the name as hex bytes, so the code page shows.
QVF_BOUNDARY int32_t QVF_CDECL fakeProcess(FrameInfo* frame) {
  if (frame->pixels == nullptr) return 0;
  // Plays the user who closes the host's window while frames flow.
  if (gFrames == 5 && gHostWindow != nullptr && closeRequestedAt("frame5")) PostMessageA(gHostWindow, WM_CLOSE, 0, 0);
  if (crashRequested("Process")) crash();
  if (crashRequested("abort")) std::abort();
  const ChannelInfo* channel = frame->channel;
  if (gFrames == 0 || channel->id != gLastId || std::strcmp(channel->name, gLastName) != 0) {
    char line[1024];
    int n = std::snprintf(line, sizeof(line), "Process frame=%lld id=%lld thread=%lu name=", static_cast<long long>(gFrames),
                          static_cast<long long>(channel->id), GetCurrentThreadId());
    for (const char* p = channel->name; *p != '\0' && n < 1000; ++p) {
      n += std::snprintf(line + n, sizeof(line) - n, "%02X", static_cast<unsigned char>(*p));
    }
    logLine(line);
    gLastId = channel->id;
    std::snprintf(gLastName, sizeof(gLastName), "%s", channel->name);
  }
  char invert[4] = {};
  if (GetEnvironmentVariableA("QVF_FAKE_INVERT", invert, sizeof(invert)) > 0 && invert[0] == '1') {
    for (size_t i = 0; i < gFrameBytes; ++i) frame->pixels[i] = static_cast<uint8_t>(~frame->pixels[i]);
  }
  ++gFrames;
  return 1;
}

QVF_BOUNDARY void QVF_CDECL fakeReserved(void*) { logLine("Reserved"); }

QVF_BOUNDARY void QVF_CDECL fakeShowSettings(void* hostWindow) {
  HWND window = hostWindow != nullptr ? *static_cast<HWND*>(hostWindow) : nullptr;
  DWORD process = 0;
  DWORD windowThread = window != nullptr ? GetWindowThreadProcessId(window, &process) : 0;
  char line[160];
  std::snprintf(line, sizeof(line), "ShowSettings window=%d sameProcess=%d windowThread=%lu thread=%lu",
                window != nullptr && IsWindow(window) ? 1 : 0, process == GetCurrentProcessId() ? 1 : 0, windowThread,
                GetCurrentThreadId());
  logLine(line);
  gHostWindow = window;
  if (window != nullptr && closeRequestedAt("show")) PostMessageA(window, WM_CLOSE, 0, 0);
}

// Asks the host about the channels listed in QVF_FAKE_ASK, as a plug-in
// does while it saves.
QVF_BOUNDARY void QVF_CDECL fakeDone(void*) {
  if (crashRequested("Done")) crash();
  char ask[256] = {};
  GetEnvironmentVariableA("QVF_FAKE_ASK", ask, sizeof(ask));
  for (char* item = std::strtok(ask, ","); item != nullptr; item = std::strtok(nullptr, ",")) {
    long long id = std::strtoll(item, nullptr, 10);
    char line[96];
    std::snprintf(line, sizeof(line), "Exists %lld -> %ld", id, static_cast<long>(gExists != nullptr ? gExists(id) : -1));
    logLine(line);
  }
  char line[96];
  std::snprintf(line, sizeof(line), "Done frames=%lld thread=%lu", static_cast<long long>(gFrames), GetCurrentThreadId());
  logLine(line);
}

constexpr char kName[] = "Fake";

const qvf::PluginDescriptor kDescriptor = {kName,         kName,        fakeInit,         fakeSetFormat,
                                           fakeProcess,   fakeReserved, fakeShowSettings, fakeDone};

}  // namespace

#ifndef FAKE_NO_EXPORTS
extern "C" {
__declspec(dllexport) const qvf::PluginDescriptor* QVF_CDECL Quorvane_Plugin_PR() { return &kDescriptor; }
__declspec(dllexport) int32_t QVF_CDECL Quorvane_Plugin_Version() { return FAKE_VERSION; }
}
#else
extern "C" __declspec(dllexport) int32_t QVF_CDECL SomethingElse() { return kDescriptor.name != nullptr; }
#endif
