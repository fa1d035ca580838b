#include "ssh/connect_refusal.h"

namespace velmora {
namespace {

// The words alone, or as the last part after ": ".
bool ends_with_part(std::string_view message, std::string_view words) {
  if (message == words) return true;
  return message.size() > words.size() + 2 && message.ends_with(words) &&
         message.substr(message.size() - words.size() - 2, 2) == ": ";
}

}  // namespace

ConnectRefusal connect_refusal(std::string_view message) {
  if (ends_with_part(message, kLoginRefusedWords)) return ConnectRefusal::login;
  if (ends_with_part(message, kHostKeyRefusedWords)) return ConnectRefusal::host_key;
  return ConnectRefusal::none;
}

}  // namespace velmora
