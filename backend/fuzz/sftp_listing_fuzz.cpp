// A whole folder listing against a server whose every byte the fuzzer chooses: the client's
// framing, start, limits, path resolution, folder reads and close, and the entries the page
// gets. Input: one control byte (the size of the pieces the stream hands out), then the server's
// bytes in order; the client's requests are taken and dropped.
// Properties: a listing has its path and at most the capped number of entries, in the order the
// page shows, each within what the server sent; all of it valid UTF-8.

#include <algorithm>

#include "discovery/sftp_entry.h"
#include "discovery/sftp_listing.h"
#include "fuzz_input.h"

namespace velmora::fuzz {
namespace {

constexpr std::size_t kMaxEntries = 64;

// The server's side of the stream: its bytes in pieces of at most `piece` bytes, then its end.
class ScriptedServer : public ByteStream {
 public:
  ScriptedServer(std::string_view bytes, std::size_t piece) : rest_(bytes), piece_(piece) {}

  Task<Result<std::string>> read_some(std::size_t max) override {
    std::size_t size = std::min({max, piece_, rest_.size()});
    std::string bytes(rest_.substr(0, size));
    rest_.remove_prefix(size);
    co_return bytes;
  }
  Task<Status> write(std::string) override { co_return Status(); }
  Task<void> close() override { co_return; }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

Task<void> list_into(std::optional<Result<Json>>& out, std::unique_ptr<ByteStream> stream) {
  SftpListingOptions options;
  options.max_entries = kMaxEntries;
  out = co_await list_sftp_folder(std::move(stream), "logs", options);
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput input(data, size);
  const std::size_t piece = 1 + input.byte() * 16;
  const std::string_view server = input.rest();

  asio::io_context io;
  std::optional<Result<Json>> listing;
  asio::co_spawn(io, list_into(listing, std::make_unique<ScriptedServer>(server, piece)), asio::detached);
  io.run();
  FUZZ_CHECK(listing.has_value());
  if (!listing->ok()) {
    FUZZ_CHECK(!listing->error().text().empty());
    return 0;
  }
  const Json& result = **listing;
  FUZZ_CHECK(result["path"].is_string() && result["entries"].is_array());
  const Json& entries = result["entries"];
  FUZZ_CHECK(entries.size() <= kMaxEntries);
  // Each entry came in a NAME packet: a filename, a longname and attribute flags at least.
  FUZZ_CHECK(entries.size() * 12 <= server.size());
  FUZZ_CHECK(std::is_sorted(entries.begin(), entries.end(), sftp_entry_order));
  FUZZ_CHECK(dumps_strictly(result));
  return 0;
}
