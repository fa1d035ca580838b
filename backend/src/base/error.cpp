#include "base/error.h"

#include <cstring>

namespace velmora {

std::string os_error_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errno_value, buffer, sizeof buffer);
  return text;
}

Error os_error(int errno_value) { return Error(os_error_text(errno_value)); }

}  // namespace velmora
