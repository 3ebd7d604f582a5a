/*
 * Loads a plug-in DLL and checks it before anything else calls it: the version and descriptor
 * exports must exist, the version must equal kInterfaceVersion, and every descriptor entry point
 * must lie inside the loaded image. Each call into the plug-in's code, loading and unloading
 * included, runs inside a PluginCall, so a crash there is reported as the plug-in's, and load
 * keeps what the plug-in writes to the debug output meanwhile. The free functions read the PE
 * headers of a loaded module in memory to find exports, the image size and executable sections.
 */
#include "host/common/plugin_module.h"

#include <cstring>

#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "host/common/debug_output.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

using VersionFn = VersionExportFn;
using DescriptorFn = DescriptorExportFn;

const IMAGE_NT_HEADERS* ntHeaders(HMODULE module) {
  auto base = reinterpret_cast<const uint8_t*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  // e_lfanew is the offset of the NT headers from the image base; both signatures are checked
  // before any other header field is read.
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

// The export directory of a loaded module, or nullptr when it has none.
const IMAGE_EXPORT_DIRECTORY* exportDirectory(HMODULE module) {
  const IMAGE_NT_HEADERS* nt = ntHeaders(module);
  // The data directory array may be shorter than the export slot's index; a module with too few
  // entries is treated as having no export directory.
  if (nt == nullptr || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return nullptr;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0 || dir.Size == 0) return nullptr;
  return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(reinterpret_cast<const uint8_t*>(module) + dir.VirtualAddress);
}

}  // namespace

// The order matches the cases of entryPoint, so kEntryPointNames[i] names what entryPoint returns
// for i.
const char* const kEntryPointNames[kEntryPointCount] = {"Init", "SetFormat", "Process", "Reserved", "ShowSettings", "Done"};

const void* entryPoint(const PluginDescriptor& d, int index) {
  switch (index) {
    case 0:
      return reinterpret_cast<const void*>(d.init);
    case 1:
      return reinterpret_cast<const void*>(d.setFormat);
    case 2:
      return reinterpret_cast<const void*>(d.process);
    case 3:
      return reinterpret_cast<const void*>(d.reserved);
    case 4:
      return reinterpret_cast<const void*>(d.showSettings);
    case 5:
      return reinterpret_cast<const void*>(d.done);
  }
  // An index outside 0 to 5 gives nullptr.
  return nullptr;
}

PluginModule::~PluginModule() { unload(); }

void PluginModule::unload() {
  if (module_ != nullptr) {
    // FreeLibrary runs the plug-in's own detach code, so a crash there is reported as the
    // plug-in's.
    PluginCall call("unloading the plug-in");
    FreeLibrary(module_);
  }
  module_ = nullptr;
  descriptor_ = nullptr;
  version_ = 0;
}

std::string PluginModule::fileName() const {
  size_t slash = path_.find_last_of("\\/");
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

bool PluginModule::contains(const void* address) const {
  auto a = reinterpret_cast<uintptr_t>(address);
  // Unsigned subtraction leaves one comparison past the base: with base 0x10000000 and size
  // 0x5000, 0x10004FFF is inside and 0x10005000 is not.
  return a >= imageBase_ && a - imageBase_ < imageSize_;
}

std::string PluginModule::describeAddress(const void* address) const {
  if (module_ != nullptr && contains(address)) {
    return format("%s+0x%lX", fileName().c_str(),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) - imageBase_));
  }
  return format("0x%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
}

bool PluginModule::load(const std::string& path, std::string* error) {
  DebugOutputCapture debugOutput;
  const bool loaded = loadAndCheck(path, error);
  // Copied whether loading succeeded or failed, so a failed load keeps what the plug-in wrote
  // while it ran.
  loadDebugOutput_ = debugOutput.texts();
  return loaded;
}

bool PluginModule::loadAndCheck(const std::string& path, std::string* error) {
  // Unloading first lets one PluginModule load another DLL; path_ is set before the checks, so
  // fileName and describeAddress use the new path.
  unload();
  path_ = path;
  std::wstring widePath = widen(path);
  // Checking the attributes before LoadLibraryW gives a direct reason for a missing path or a
  // folder instead of a loader error.
  DWORD attributes = GetFileAttributesW(widePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = format("%s: %s", path.c_str(), errorText(GetLastError()).c_str());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = format("%s is a folder, not a plug-in DLL", path.c_str());
    return false;
  }
  {
    PluginCall call("loading the plug-in");
    module_ = LoadLibraryW(widePath.c_str());
  }
  if (module_ == nullptr) {
    DWORD code = GetLastError();
    *error = code == ERROR_BAD_EXE_FORMAT
                 ? format("%s is not a 32-bit Windows DLL", path.c_str())
                 : format("%s cannot be loaded as a DLL: %s", path.c_str(), errorText(code).c_str());
    return false;
  }
  // Base and size let contains and describeAddress judge addresses without asking the loader
  // again.
  imageBase_ = reinterpret_cast<uintptr_t>(module_);
  imageSize_ = imageSize(module_);

  auto versionFn = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(module_, kVersionExportName)));
  auto descriptorFn = reinterpret_cast<DescriptorFn>(reinterpret_cast<void*>(GetProcAddress(module_, kDescriptorExportName)));
  // The message names whichever of the two exports is missing, or both.
  if (versionFn == nullptr || descriptorFn == nullptr) {
    const std::string missing = versionFn == nullptr && descriptorFn == nullptr
                                    ? std::string(kVersionExportName) + " and " + kDescriptorExportName
                                    : (versionFn == nullptr ? kVersionExportName : kDescriptorExportName);
    *error = format("%s is not a plug-in of this interface: it does not export %s", path.c_str(), missing.c_str());
    unload();
    return false;
  }
  {
    PluginCall call(kVersionExportName);
    version_ = versionFn();
  }
  // Each failure after loading calls unload, so module_, descriptor_ and version_ are back to
  // empty when false is returned.
  if (version_ != kInterfaceVersion) {
    *error = format("%s has plug-in interface version %ld; this host speaks version %ld", path.c_str(),
                    static_cast<long>(version_), static_cast<long>(kInterfaceVersion));
    unload();
    return false;
  }
  {
    PluginCall call(kDescriptorExportName);
    descriptor_ = descriptorFn();
  }
  if (descriptor_ == nullptr) {
    *error = format("%s returned no descriptor from %s", path.c_str(), kDescriptorExportName);
    unload();
    return false;
  }
  for (int i = 0; i < kEntryPointCount; ++i) {
    const void* entry = entryPoint(*descriptor_, i);
    // An entry point outside the image would send a call to code that is not the plug-in's; the
    // first such one, or the first missing one, is named through kEntryPointNames.
    if (entry == nullptr || !contains(entry)) {
      *error = format("%s has a broken descriptor: entry point %s is %s", path.c_str(), kEntryPointNames[i],
                      entry == nullptr ? "missing" : "outside the module");
      unload();
      return false;
    }
  }
  if (descriptor_->name == nullptr) {
    *error = format("%s has a broken descriptor: no display name", path.c_str());
    unload();
    return false;
  }
  return true;
}

bool PluginModule::exportInfo(const char* name, uint32_t* rva, uint32_t* ordinal) const {
  return module_ != nullptr && findExport(module_, name, rva, ordinal);
}

bool findExport(HMODULE module, const char* name, uint32_t* rva, uint32_t* ordinal) {
  const IMAGE_EXPORT_DIRECTORY* exports = exportDirectory(module);
  if (exports == nullptr) return false;
  auto base = reinterpret_cast<const uint8_t*>(module);
  auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  auto ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  auto functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    // A case-sensitive, linear scan over NumberOfNames; ordinals[i] indexes the functions array,
    // and the reported ordinal adds the directory's Base: Base 1 and index 2 give ordinal 3.
    if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) == 0) {
      *rva = functions[ordinals[i]];
      *ordinal = exports->Base + ordinals[i];
      return true;
    }
  }
  return false;
}

std::vector<std::string> exportedNames(HMODULE module) {
  std::vector<std::string> found;
  const IMAGE_EXPORT_DIRECTORY* exports = exportDirectory(module);
  if (exports == nullptr) return found;
  auto base = reinterpret_cast<const uint8_t*>(module);
  auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  // Names come in the order of the names table; exports by ordinal only have no name and are not
  // listed.
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) found.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  return found;
}

size_t imageSize(HMODULE module) {
  const IMAGE_NT_HEADERS* nt = ntHeaders(module);
  return nt != nullptr ? nt->OptionalHeader.SizeOfImage : 0;
}

bool inExecutableSection(HMODULE module, const void* address) {
  const IMAGE_NT_HEADERS* nt = ntHeaders(module);
  if (nt == nullptr) return false;
  // An address below the module wraps to a huge offset that matches no section, giving false.
  uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // A VirtualSize of 0 falls back to the raw data size.
    DWORD size = section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
    if (offset >= section->VirtualAddress && offset - section->VirtualAddress < size) {
      return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    }
  }
  return false;
}

}  // namespace qvf::host
