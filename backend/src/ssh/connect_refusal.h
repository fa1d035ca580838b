#pragma once
// What a failed connect tells its caller about trying again: a login the server refused, or a
// host key the user refused, comes back the same way at every retry until someone changes
// something. Every other failure (network, timeout, cancelled question) may pass by itself.
//
// Thread-safety: pure functions, any thread.

#include <string_view>

namespace velmora {

// The last words of the errors: written by the connect, read by connect_refusal.
inline constexpr std::string_view kLoginRefusedWords = "authentication failed";
inline constexpr std::string_view kHostKeyRefusedWords = "Unknown server key";

enum class ConnectRefusal { none, login, host_key };

// Reads a connect error's outermost message ("SSH u@h:p: authentication failed", also through
// a jump host).
ConnectRefusal connect_refusal(std::string_view message);

}  // namespace velmora
