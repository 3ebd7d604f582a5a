/*
 * Encodes a frame as PNG in memory with stb_image_write, then writes the bytes to the file in one
 * call.
 */
#include "host/run/snapshot.h"

#include <windows.h>

#include <vector>

#include "host/common/console.h"
#include "host/common/text.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace qvf::host {
namespace {

// stb's write callback: each chunk is appended to the vector passed as context.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool writeFramePng(const std::string& path, const FrameGeometry& geometry, const uint8_t* frame, std::string* error) {
  // Three bytes per pixel, because the PNG is encoded as 3-channel RGB.
  std::vector<uint8_t> rgb(static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height) * 3);
  frameToRgb(geometry, frame, rgb.data());
  std::vector<uint8_t> png;
  // The row stride is width * 3, so the rows are packed with no padding.
  if (!stbi_write_png_to_func(appendBytes, &png, geometry.width, geometry.height, 3, rgb.data(), geometry.width * 3)) {
    *error = format("snapshot %s: PNG encoding failed", path.c_str());
    return false;
  }
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = format("snapshot %s: %s", path.c_str(), errorText(GetLastError()).c_str());
    return false;
  }
  DWORD written = 0;
  bool ok = WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
  // Taken before CloseHandle, which could otherwise replace the write's error code.
  DWORD code = GetLastError();
  // The handle is closed even when the write failed; a failed close also fails the call.
  ok = CloseHandle(file) && ok;
  if (!ok) {
    *error = format("snapshot %s: %s", path.c_str(), errorText(code).c_str());
    // A file left incomplete by a failed write is removed.
    DeleteFileW(widen(path).c_str());
  }
  return ok;
}

}  // namespace qvf::host
