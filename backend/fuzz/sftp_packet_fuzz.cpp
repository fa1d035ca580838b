// One SFTP reply body as the listing's client decodes it: the first byte picks the decoder of
// the request it answers (VERSION, STATUS, HANDLE, NAME, limits), the rest is the body after the
// type byte, request id included. Property: the entries of a NAME reply never hold more bytes
// than their packet, and each becomes a page entry of valid UTF-8 (or none, for "." and "..").

#include "discovery/sftp_entry.h"
#include "discovery/sftp_packet.h"
#include "fuzz_input.h"

namespace velmora::fuzz {
namespace {

void check_names(std::string_view fields) {
  auto names = decode_sftp_names(fields);
  if (!names) return;
  std::size_t held = 0;
  for (const auto& name : *names) {
    // A filename, a longname and the flags of the attributes: 12 bytes at least besides the name.
    held += name.filename.size() + 12;
    auto entry = sftp_entry_json(name.filename, name.attrs);
    if (!entry) {
      FUZZ_CHECK(name.filename == "." || name.filename == "..");
      continue;
    }
    FUZZ_CHECK(dumps_strictly(*entry));
    FUZZ_CHECK((*entry)["dir"].is_boolean() && (*entry)["link"].is_boolean());
  }
  FUZZ_CHECK(held + 4 <= fields.size());  // and the count before them
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t kind = input.byte();
  std::string_view body = input.rest();
  (void)sftp_frame_length(body.substr(0, 4), std::size_t(1) << 20);
  if (kind % 2 == 0) {
    if (auto version = decode_sftp_version(body)) {
      for (const auto& [name, text] : version->extensions) FUZZ_CHECK(name.size() + text.size() + 8 <= body.size());
    }
    return 0;
  }
  auto reply = decode_sftp_reply(body);
  if (!reply) return 0;
  FUZZ_CHECK(reply->fields.size() + 4 == body.size());
  switch ((kind >> 1) % 4) {
    case 0:
      if (auto status = decode_sftp_status(reply->fields)) {
        FUZZ_CHECK(status->message.size() + 12 <= reply->fields.size());
        FUZZ_CHECK(dumps_strictly(Json(sftp_status_text(*status))));
      }
      break;
    case 1:
      if (auto handle = decode_sftp_handle(reply->fields)) FUZZ_CHECK(handle->size() <= 256);
      break;
    case 2:
      check_names(reply->fields);
      break;
    default:
      (void)decode_sftp_limits(reply->fields);
  }
  return 0;
}
