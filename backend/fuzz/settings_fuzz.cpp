// settings.json as the program loads it at start and saves it after a change. Properties: a
// file that exists and can be read always saves; saving what was loaded and loading that again
// gives the same document (load(save(load(x))) == load(x)); an unparsable original is kept aside
// byte for byte before the first save.

#include <filesystem>
#include <fstream>
#include <optional>

#include "fuzz_input.h"
#include "platform/files.h"
#include "store/settings_file.h"

namespace {

void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The content of the one copy kept aside, or nothing when there is none.
std::optional<std::string> kept_aside_copy(const std::string& folder) {
  std::optional<std::string> copy;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("settings.json.bad-", 0) != 0) continue;
    velmora::FileRead read = velmora::read_whole_file(entry.path().string());
    FUZZ_CHECK(read.ok && !copy);
    copy = read.bytes;
  }
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  const std::string& folder = scratch_folder();
  const std::string path = folder + "/settings.json";
  const std::string_view original = as_text(data, size);
  write_bytes(path, original);

  LoadedSettings first = load_settings(path);
  FUZZ_CHECK(!first.file.unreadable);
  FUZZ_CHECK(first.document.is_object());

  SettingsStore store;
  store.settings_path = path;
  store.document = first.document;
  store.file = first.file;
  Status saved = save_settings(store);
  FUZZ_CHECK(saved.ok());
  auto copy = kept_aside_copy(folder);
  FUZZ_CHECK(copy.has_value() == first.file.keep_original_aside);
  if (copy) FUZZ_CHECK(*copy == original);

  LoadedSettings second = load_settings(path);
  FUZZ_CHECK(!second.file.keep_original_aside && !second.file.unreadable);
  FUZZ_CHECK(second.document == first.document);
  clear_scratch_folder();
  return 0;
}
