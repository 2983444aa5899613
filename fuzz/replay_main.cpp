// Runs a fuzz target's entry function over every file of the given folders
// (a corpus replay without the fuzzing engine), so that ctest keeps the
// corpus passing with the normal compiler and sanitizers. With --every N
// only every Nth file in name order is replayed (a slow target's quick run;
// the full replay carries the label long).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  size_t count = 0, every = 1, seen = 0;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--every") {
    every = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  for (int i = first; i < argc; i++) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(argv[i]))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      if (seen++ % every != 0) continue;
      std::ifstream in(f, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      count++;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return count > 0 ? 0 : 1;
}
