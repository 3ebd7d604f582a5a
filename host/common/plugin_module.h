// A plug-in DLL loaded the way a host loads it: LoadLibrary, the two exports
// by name, the interface version, the descriptor. Nothing else is assumed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abi/host_records.h"

namespace qvf::host {

class PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Loads the DLL at `path` (UTF-8) and checks that it is a plug-in of
  // interface version 3 with a complete descriptor whose entry points lie in
  // the module. On failure returns false with a one-line reason; the module
  // is unloaded again.
  bool load(const std::string& path, std::string* error);
  void unload();

  HMODULE handle() const { return module_; }
  int32_t version() const { return version_; }
  const PluginDescriptor& descriptor() const { return *descriptor_; }
  // File name without folder ("QVF_Inverse.dll").
  std::string fileName() const;

  // "QVF_Inverse.dll+0x1234" for an address in the module, else "0x...".
  std::string describeAddress(const void* address) const;

  // Offset of an export in the image and its ordinal; false if not exported.
  bool exportInfo(const char* name, uint32_t* rva, uint32_t* ordinal) const;

  // What the plug-in wrote to the debug output while it was loaded and asked
  // for its version and descriptor, a line each.
  const std::vector<std::string>& loadDebugOutput() const { return loadDebugOutput_; }

 private:
  bool loadAndCheck(const std::string& path, std::string* error);
  bool contains(const void* address) const;

  HMODULE module_ = nullptr;
  std::string path_;
  int32_t version_ = 0;
  const PluginDescriptor* descriptor_ = nullptr;
  uintptr_t imageBase_ = 0;
  size_t imageSize_ = 0;
  std::vector<std::string> loadDebugOutput_;
};

// Offset of an export of a loaded module in its image and its ordinal; false
// if the module does not export that name.
bool findExport(HMODULE module, const char* name, uint32_t* rva, uint32_t* ordinal);

// Every name a loaded module exports, in its export table's order.
std::vector<std::string> exportedNames(HMODULE module);

// Size of a loaded module's image; 0 when its headers are not a PE image's.
size_t imageSize(HMODULE module);

// True when address lies in an executable section of the loaded module.
bool inExecutableSection(HMODULE module, const void* address);

// Names of the entry points in descriptor order.
extern const char* const kEntryPointNames[kEntryPointCount];
const void* entryPoint(const PluginDescriptor& descriptor, int index);

}  // namespace qvf::host
