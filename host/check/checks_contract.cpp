// Contract: what a host reads before it calls anything - the two exports,
// the interface version and the descriptor - checked on the module as loaded,
// without trusting any of it.
#include <cstring>
#include <vector>

#include "host/check/checks.h"
#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

// Display names are short texts; a name without its NUL within this many
// bytes is taken as unterminated.
constexpr size_t kNameLimit = 256;

// versionFn reads index 0 and descriptorFn index 1, so the order of these names matters.
constexpr const char* kExportNames[2] = {kVersionExportName, kDescriptorExportName};

using VersionFn = VersionExportFn;
using DescriptorFn = DescriptorExportFn;

// The DLL loaded with LoadLibrary only; nothing is called on construction.
class RawModule {
 public:
  // LoadLibraryW runs the DLL's initialization code, so a crash during loading is marked as the
  // plug-in's.
  explicit RawModule(const std::string& path) {
    PluginCall call("loading the plug-in");
    handle_ = LoadLibraryW(widen(path).c_str());
    // The error is taken at once, before a later API call can overwrite the thread's last-error
    // value.
    error_ = handle_ == nullptr ? GetLastError() : 0;
    // When loading failed, size_ stays 0 and contains is false for every address.
    size_ = handle_ != nullptr ? imageSize(handle_) : 0;
  }
  ~RawModule() {
    if (handle_ != nullptr) {
      // FreeLibrary runs the DLL's detach code, hence the mark around the unload as well.
      PluginCall call("unloading the plug-in");
      FreeLibrary(handle_);
    }
  }
  RawModule(const RawModule&) = delete;
  RawModule& operator=(const RawModule&) = delete;

  HMODULE handle() const { return handle_; }
  DWORD error() const { return error_; }
  bool contains(const void* address, size_t bytes = 1) const {
    auto a = reinterpret_cast<uintptr_t>(address);
    auto base = reinterpret_cast<uintptr_t>(handle_);
    // The whole range from `address` for `bytes` bytes must lie in the image, with no overflow:
    // base 0x10000000, size 0x5000, address 0x10004FFC, bytes 8 gives offset 0x4FFC < 0x5000, but
    // 4 bytes left < 8, so false.
    return a >= base && a - base < size_ && size_ - (a - base) >= bytes;
  }
  std::string where(const void* address) const {
    // Inside the module the address is shown as an offset from its base, "+0x1234"; outside it, as
    // an absolute address.
    if (contains(address)) {
      return format("+0x%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) -
                                                         reinterpret_cast<uintptr_t>(handle_)));
    }
    return format("0x%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  }
  VersionFn versionFn() const {
    // The FARPROC from GetProcAddress is cast through void* to the export's function type; null
    // when the name is not exported.
    return reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(handle_, kExportNames[0])));
  }
  DescriptorFn descriptorFn() const {
    return reinterpret_cast<DescriptorFn>(reinterpret_cast<void*>(GetProcAddress(handle_, kExportNames[1])));
  }

 private:
  HMODULE handle_ = nullptr;
  DWORD error_ = 0;
  size_t size_ = 0;
};

// The exported names that hold `name` but are not it: what a compiler makes
// of the function without extern "C" ("_Z18Quorvane_Plugin_PRv",
// "?Quorvane_Plugin_PR@@YAPBUX@@XZ") or as stdcall ("Quorvane_Plugin_PR@0",
// "_Quorvane_Plugin_PR@0").
std::vector<std::string> decoratedNames(HMODULE module, const char* name) {
  std::vector<std::string> found;
  for (const std::string& exported : exportedNames(module)) {
    // Any export that contains `name` and differs from it counts, whatever text surrounds it.
    if (exported != name && exported.find(name) != std::string::npos) found.push_back(exported);
  }
  return found;
}

// "X is not exported by name", or "X is exported only as "X@0"" when the
// compiler decorated it; `decorated` is set when it did.
std::string notExported(HMODULE module, const char* name, bool* decorated) {
  const std::vector<std::string> found = decoratedNames(module, name);
  if (found.empty()) return format("%s is not exported by name", name);
  std::string list;
  // E.g. two matches give "a" and "b", each in double quotes, joined by " and ".
  for (const std::string& d : found) list += (list.empty() ? "\"" : " and \"") + d + "\"";
  *decorated = true;
  return std::string(name) + " is exported only as " + list;
}

bool openModule(const RawModule& module, CheckOutcome* outcome) {
  // A null handle means LoadLibraryW failed; error() holds the code captured at load time.
  if (module.handle() != nullptr) return true;
  *outcome = failed("LoadLibrary fails: " + errorText(module.error()));
  return false;
}

// The descriptor, fetched through the export; null with the reason set when
// the plug-in has no usable one.
const PluginDescriptor* fetchDescriptor(const RawModule& module, CheckOutcome* outcome) {
  DescriptorFn descriptorFn = module.descriptorFn();
  if (descriptorFn == nullptr) {
    *outcome = skipped(std::string(kDescriptorExportName) + " is not exported (see contract.exports)");
    return nullptr;
  }
  // Announced before the call, so a crash inside the export is reported with its name.
  checkStep(kDescriptorExportName);
  const PluginDescriptor* descriptor;
  {
    PluginCall call(kDescriptorExportName);
    descriptor = descriptorFn();
  }
  if (descriptor == nullptr) {
    *outcome = failed(std::string(kDescriptorExportName) + " returns a null pointer");
    return nullptr;
  }
  // The whole descriptor must fit inside the image, not just its first byte, before any field of
  // it is read.
  if (!module.contains(descriptor, sizeof(PluginDescriptor))) {
    *outcome = failed("the descriptor at " + module.where(descriptor) +
                      " lies outside the module (it must be static data of the DLL)");
    return nullptr;
  }
  return descriptor;
}

CheckOutcome checkExports(const std::string& dllPath) {
  RawModule module(dllPath);
  CheckOutcome outcome;
  if (!openModule(module, &outcome)) return outcome;
  std::string missing;
  std::string missingNames;
  bool decorated = false;
  for (const char* name : kExportNames) {
    uint32_t rva = 0;
    uint32_t ordinal = 0;
    // Both the loader's lookup and findExport must find the name; findExport also supplies the
    // ordinal read later.
    if (GetProcAddress(module.handle(), name) == nullptr || !findExport(module.handle(), name, &rva, &ordinal)) {
      missing += (missing.empty() ? "" : "; ") + notExported(module.handle(), name, &decorated);
      missingNames += std::string(missingNames.empty() ? "" : " ") + name;
    }
  }
  // The hint is added once, after both names, and lists every name that was not found.
  if (decorated) {
    missing += ": names the compiler decorated; hint: declare the exports extern \"C\" and cdecl, or export them "
               "undecorated through a .def file (EXPORTS " + missingNames + ")";
  }
  if (!missing.empty()) return failed(missing);
  std::string detail;
  for (const char* name : kExportNames) {
    FARPROC byName = GetProcAddress(module.handle(), name);
    uint32_t rva = 0;
    uint32_t ordinal = 0;
    findExport(module.handle(), name, &rva, &ordinal);
    // MAKEINTRESOURCEA passes the ordinal in the form GetProcAddress takes as an ordinal rather
    // than a name.
    FARPROC byOrdinal = GetProcAddress(module.handle(), MAKEINTRESOURCEA(ordinal));
    // Looking up by ordinal must reach the same address as looking up by name.
    if (byOrdinal != byName) {
      return failed(format("%s: ordinal %lu leads to %s, the name to %s", name, static_cast<unsigned long>(ordinal),
                           module.where(reinterpret_cast<const void*>(byOrdinal)).c_str(),
                           module.where(reinterpret_cast<const void*>(byName)).c_str()));
    }
    if (!inExecutableSection(module.handle(), reinterpret_cast<const void*>(byName))) {
      return failed(format("%s at %s is not in the module's code", name,
                           module.where(reinterpret_cast<const void*>(byName)).c_str()));
    }
    detail += format("%s%s ordinal %lu", detail.empty() ? "" : ", ", name, static_cast<unsigned long>(ordinal));
  }
  return passed(detail + ", by name and by ordinal alike");
}

CheckOutcome checkVersion(const std::string& dllPath) {
  RawModule module(dllPath);
  CheckOutcome outcome;
  if (!openModule(module, &outcome)) return outcome;
  VersionFn versionFn = module.versionFn();
  if (versionFn == nullptr) return skipped(std::string(kVersionExportName) + " is not exported (see contract.exports)");
  checkStep(kVersionExportName);
  int32_t first;
  int32_t second;
  {
    PluginCall call(kVersionExportName);
    // The export is called twice so that a value that changes between calls is caught.
    first = versionFn();
    second = versionFn();
  }
  // Only an exact match passes; a higher or a lower version fails alike.
  if (first != kInterfaceVersion) {
    return failed(format("interface version %ld; hosts of this interface load version %ld only",
                         static_cast<long>(first), static_cast<long>(kInterfaceVersion)));
  }
  if (second != first) return failed(format("the version changes between calls (%ld, then %ld)", static_cast<long>(first), static_cast<long>(second)));
  return passed(format("interface version %ld", static_cast<long>(first)));
}

CheckOutcome checkDescriptor(const std::string& dllPath) {
  RawModule module(dllPath);
  CheckOutcome outcome;
  if (!openModule(module, &outcome)) return outcome;
  const PluginDescriptor* descriptor = fetchDescriptor(module, &outcome);
  if (descriptor == nullptr) return outcome;
  const PluginDescriptor* again;
  {
    PluginCall call(kDescriptorExportName);
    // The second call must return the first pointer; anything else means the descriptor is not one
    // fixed object.
    again = module.descriptorFn()();
  }
  if (again != descriptor) {
    return failed(std::string(kDescriptorExportName) + " returns another address on its second call (" + module.where(descriptor) +
                  ", then " + module.where(again) + ")");
  }
  if (descriptor->name == nullptr) return failed("the display name field is null");
  if (descriptor->name2 == nullptr) return failed("the second name field is null");
  // Every one of the kEntryPointCount entry points must be non-null for the descriptor to pass.
  for (int i = 0; i < kEntryPointCount; ++i) {
    if (entryPoint(*descriptor, i) == nullptr) return failed(format("entry point %s is null", kEntryPointNames[i]));
  }
  return passed("at " + module.where(descriptor) + " in the module, the same on every call, no null field");
}

CheckOutcome checkNames(const std::string& dllPath) {
  RawModule module(dllPath);
  CheckOutcome outcome;
  if (!openModule(module, &outcome)) return outcome;
  const PluginDescriptor* descriptor = fetchDescriptor(module, &outcome);
  if (descriptor == nullptr) return outcome;
  if (descriptor->name == nullptr) return failed("the display name field is null");
  // The two fields must hold the same address, not merely equal text.
  if (descriptor->name2 != descriptor->name) {
    return failed("the two name fields differ (" + module.where(descriptor->name) + " and " +
                  module.where(descriptor->name2) + "); hosts read either");
  }
  if (!module.contains(descriptor->name)) {
    return failed("the display name at " + module.where(descriptor->name) + " lies outside the module");
  }
  size_t length = 0;
  // Each byte is checked to lie in the image before it is read, so the scan stops at a NUL, at
  // kNameLimit bytes or at the image end.
  while (length < kNameLimit && module.contains(descriptor->name + length) && descriptor->name[length] != '\0') {
    ++length;
  }
  // E.g. 256 bytes without a NUL stop at the limit and fail; a name running to the image's last
  // byte stops with contains false and fails too.
  if (length == kNameLimit || !module.contains(descriptor->name + length)) {
    return failed(format("the display name has no terminating NUL within %zu bytes", length));
  }
  // A NUL at the first byte gives length 0, an empty name.
  if (length == 0) return failed("the display name is empty");
  // The name is shown converted from code page 1251 to UTF-8; the byte count is of the original
  // text.
  return passed(format("both fields hold %s, \"%s\" (%zu bytes, code page 1251)", module.where(descriptor->name).c_str(),
                       cp1251ToUtf8(descriptor->name).c_str(), length));
}

CheckOutcome checkEntryPoints(const std::string& dllPath) {
  RawModule module(dllPath);
  CheckOutcome outcome;
  if (!openModule(module, &outcome)) return outcome;
  const PluginDescriptor* descriptor = fetchDescriptor(module, &outcome);
  if (descriptor == nullptr) return outcome;
  for (int i = 0; i < kEntryPointCount; ++i) {
    const void* entry = entryPoint(*descriptor, i);
    if (entry == nullptr) return failed(format("entry point %s is null", kEntryPointNames[i]));
    // contains checks only the first byte of the entry point, then inExecutableSection whether
    // that byte lies in code.
    if (!module.contains(entry)) {
      return failed(format("entry point %s at %s lies outside the module", kEntryPointNames[i], module.where(entry).c_str()));
    }
    if (!inExecutableSection(module.handle(), entry)) {
      return failed(format("entry point %s at %s is not in the module's code", kEntryPointNames[i],
                           module.where(entry).c_str()));
    }
  }
  return passed("all six in the module's code");
}

}  // namespace

// The order here is the order these checks run in.
std::vector<CheckDefinition> contractChecks() {
  return {{"contract.exports", checkExports},
          {"contract.version", checkVersion},
          {"contract.descriptor", checkDescriptor},
          {"contract.names", checkNames},
          {"contract.entry-points", checkEntryPoints}};
}

}  // namespace qvf::host
