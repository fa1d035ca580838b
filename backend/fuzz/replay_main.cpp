// Runs every committed input of one fuzz target once, in name order, as libFuzzer would replay
// them: `velmora_fuzz_replay <target> <folder>`. A broken property or a sanitizer report ends
// the program, after the name of the input that caused it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define VELMORA_FUZZ_TARGET(name) extern "C" int velmora_fuzz_##name(const std::uint8_t*, std::size_t);
#include "fuzz_targets.inc"
#undef VELMORA_FUZZ_TARGET

namespace {

using FuzzEntry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* name;
  FuzzEntry entry;
};

#define VELMORA_FUZZ_TARGET(name) {#name, &velmora_fuzz_##name},
const Target kTargets[] = {
#include "fuzz_targets.inc"
};
#undef VELMORA_FUZZ_TARGET

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmora_fuzz_replay <target> <folder>\n");
    return 2;
  }
  const Target* target = nullptr;
  for (const auto& candidate : kTargets) {
    if (std::strcmp(candidate.name, argv[1]) == 0) target = &candidate;
  }
  if (target == nullptr) {
    std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  for (const auto& file : std::filesystem::directory_iterator(argv[2])) {
    if (file.is_regular_file()) inputs.push_back(file.path());
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", argv[2]);
    return 1;
  }
  for (const auto& path : inputs) {
    std::fprintf(stderr, "replaying %s\n", path.c_str());
    std::string bytes = read_file(path);
    // A copy of its own, exactly as long as the input, so a read past the end is caught.
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    target->entry(data.data(), data.size());
  }
  std::printf("%s: %zu inputs replayed\n", target->name, inputs.size());
  return 0;
}
