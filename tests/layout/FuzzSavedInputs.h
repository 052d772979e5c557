// The fuzz targets' saved inputs (reproducers and corpora) for the replay tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace kestrel {
namespace testing {

inline std::filesystem::path fuzzFolder() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

// The files of fuzz/<folder>, sorted; none when the folder is missing.
inline std::vector<std::filesystem::path> savedFuzzInputs(const char *folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(fuzzFolder() / folder, error))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string readFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing
}  // namespace kestrel
