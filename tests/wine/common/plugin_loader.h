// Test-side loader for a plug-in DLL: loads it with LoadLibraryA exactly as the
// host does, resolves the two exports and builds the host records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host_records.h"

namespace qvf::test {

// Path of the DLL under test: QVF_PLUGIN_DLL in the environment, else the
// path compiled in by the build.
inline std::string pluginDllPath() {
  char buffer[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableA("QVF_PLUGIN_DLL", buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return std::string(buffer, n);
#ifdef QVF_PLUGIN_DLL_PATH
  return QVF_PLUGIN_DLL_PATH;
#else
  return "QVF_Inverse.dll";
#endif
}

class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::string& path = pluginDllPath()) {
    module_ = LoadLibraryA(path.c_str());
    if (module_ == nullptr) return;
    pr_ = reinterpret_cast<PrFn>(reinterpret_cast<void*>(GetProcAddress(module_, "Quorvane_Plugin_PR")));
    version_ = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(module_, "Quorvane_Plugin_Version")));
  }
  ~LoadedPlugin() { unload(); }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  void unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }
  bool loaded() const { return module_ != nullptr && pr_ != nullptr && version_ != nullptr; }
  HMODULE module() const { return module_; }
  int32_t version() const { return version_(); }
  const PluginDescriptor* descriptor() const { return pr_(); }

 private:
  using PrFn = const PluginDescriptor*(QVF_CDECL*)();
  using VersionFn = int32_t(QVF_CDECL*)();
  HMODULE module_ = nullptr;
  PrFn pr_ = nullptr;
  VersionFn version_ = nullptr;
};

// A ChannelInfo with its name stored inline, as the host hands it over.
struct ChannelRecord {
  std::vector<uint8_t> bytes;
  ChannelRecord(int64_t id, const std::string& name) : bytes(kChannelNameOffset + name.size() + 1, 0) {
    std::memcpy(bytes.data(), &id, 8);
    std::memcpy(bytes.data() + kChannelNameOffset, name.c_str(), name.size() + 1);
  }
  ChannelInfo* info() { return reinterpret_cast<ChannelInfo*>(bytes.data()); }
};

inline FrameInfo makeFrame(uint8_t* pixels, ChannelRecord* channel) {
  FrameInfo frame{};
  frame.pixels = pixels;
  frame.channel = channel != nullptr ? channel->info() : nullptr;
  return frame;
}

inline FormatInfo makeFormat(int32_t width, int32_t height, int32_t pixelFormat) {
  FormatInfo format{};
  format.width = width;
  format.height = height;
  format.pixelFormat = pixelFormat;
  return format;
}

}  // namespace qvf::test
