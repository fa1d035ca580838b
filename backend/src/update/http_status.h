#pragma once
// HTTP status codes as messages show them. The phrase comes from our own table, never from the
// server: HTTP/2 sends none, and a server's own phrase is outside text.
//
// Thread-safety: pure function, any thread.

#include <string>

namespace velmora {

// "302 Found"; a code without a standard phrase reads "599 <unknown status code>".
std::string status_with_reason(long code);

}  // namespace velmora
