/*
 * Keeps the newest error text within a fixed size, dropping the oldest.
 */
#include "sources/output_tail.h"

#include "base/utf8.h"

namespace velmora {

void OutputTail::append(std::string_view bytes) {
  std::string text = to_valid_utf8(bytes);
  std::lock_guard lock(mutex_);
  text_ += text;
  if (text_.size() <= kLimit) return;
  // With 2100 bytes, the cut starts at 100 and moves past continuation bytes.
  std::size_t cut = text_.size() - kLimit;
  while (cut < text_.size() && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) ++cut;
  text_.erase(0, cut);
}

std::string OutputTail::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace velmora
