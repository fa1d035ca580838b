// A private-key file as the key-file login reads it: valid UTF-8 of at most 1 MiB (what the
// file reader lets through), parsed without a passphrase; when that fails, the encrypted-key
// probe and the error text; for an encrypted PuTTY file, a second parse with a passphrase.
// libssh's own readers (OpenSSH, PEM, PKCS#8) never get a passphrase here: the file would choose
// their derivation rounds. The PuTTY file's Argon2 costs are capped in the target for the same
// reason; the reader's own bounds are far above what a fuzzer can wait for.
// Properties: every failure has a one-line reason and an error text that is valid UTF-8.

#include <string>

#include "base/text.h"
#include "fuzz_input.h"
#include "ssh/key_text.h"
#include "ssh/private_key.h"

namespace velmora::fuzz {
namespace {

constexpr std::string_view kPassphrase = "velmora-key-pass";  // the key fixtures' passphrase

struct Cap {
  std::string_view field;
  std::string_view most;
};
constexpr Cap kArgon2Caps[] = {{"Argon2-Memory: ", "64"}, {"Argon2-Passes: ", "1"}, {"Argon2-Parallelism: ", "1"}};

// The text with each Argon2 cost that is a longer or larger number than its cap lowered to it.
std::string with_capped_argon2(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    for (const auto& cap : kArgon2Caps) {
      if (!line.starts_with(cap.field)) continue;
      std::string_view value = line.substr(cap.field.size());
      std::size_t digits = value.find_first_not_of("0123456789");
      std::string_view number = value.substr(0, digits);
      if (number.size() > cap.most.size() || (number.size() == cap.most.size() && number > cap.most)) {
        out.append(cap.field).append(cap.most).append(value.substr(number.size()));
        line = {};
      }
    }
    out.append(line);
  }
  return out;
}

bool is_putty_text(std::string_view text) {
  return trim_unicode_white_space(text).starts_with("PuTTY-User-Key-File-");
}

void check_failure(std::string_view text, const KeyParseError& failure) {
  FUZZ_CHECK(!failure.text.empty() && failure.text.find('\n') == std::string::npos);
  std::string shown = describe_key_error(text, failure);
  FUZZ_CHECK(is_valid_utf8(shown));
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  std::string_view file = as_text(data, size);
  if (size > kMaxKeyFileBytes || !is_valid_utf8(file)) return 0;  // the file reader refuses these
  std::string text = with_capped_argon2(file);

  KeyParse first = parse_private_key(text, std::nullopt);
  const auto* failure = std::get_if<KeyParseError>(&first);
  if (failure == nullptr) return 0;
  check_failure(text, *failure);
  if (!key_is_encrypted(text, *failure) || !is_putty_text(text)) return 0;
  KeyParse second = parse_private_key(text, std::string(kPassphrase));
  if (const auto* again = std::get_if<KeyParseError>(&second)) check_failure(text, *again);
  return 0;
}
