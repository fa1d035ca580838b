#pragma once
// SSH wire encoding: a u32 is four bytes, most significant first; a string is its length as a
// u32, then its bytes. Agent messages, key blobs and key files all use it.
//
// Thread-safety: pure functions; a WireReader belongs to one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string wire_u32(std::uint32_t value);
std::string ssh_string(std::string_view bytes);

// Reads wire fields in order from bytes it does not own; a field that runs past the end is
// nothing and consumes nothing.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : rest_(bytes) {}
  std::optional<std::uint32_t> u32();
  std::optional<std::string_view> string();

 private:
  std::string_view rest_;
};

}  // namespace velmora
