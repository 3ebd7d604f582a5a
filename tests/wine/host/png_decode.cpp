// The PNG decoder for the tests: stb_image from Debian's libstb-dev, its
// implementation compiled here alone, PNG only, from memory only.
#include "png_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace qvf::test {

DecodedPng decodePng(const std::string& file) {
  DecodedPng png;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()),
                                          &png.width, &png.height, &channels, 3);
  if (pixels == nullptr) return png;
  png.ok = true;
  png.rgb.assign(reinterpret_cast<const char*>(pixels), static_cast<size_t>(png.width) * png.height * 3);
  stbi_image_free(pixels);
  return png;
}

}  // namespace qvf::test
