// Helpers of the unit tests that read committed files: test data as bytes and
// listing the committed fuzz inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvf::test {

inline std::string testDataDir() { return QVF_TEST_DATA_DIR; }
// tests/fuzz, beside tests/data.
inline std::string fuzzDir() { return testDataDir() + "/../fuzz"; }

// The whole file as bytes; false when it cannot be read.
inline bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Every regular file in a folder (none when it does not exist), sorted.
inline std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qvf::test
