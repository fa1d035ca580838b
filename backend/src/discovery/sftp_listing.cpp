#include "discovery/sftp_listing.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "discovery/sftp_channel.h"
#include "discovery/sftp_entry.h"

namespace velmora {
namespace {

// An empty answer is no end: only the end-of-file status is. A server may send a few, but one
// that sends nothing else would never reach the entry cap. An answer of "." and ".." alone adds
// no entry either, and so counts as empty; the total bounds a server that slips a name in now
// and then.
constexpr int kMaxEmptyBatchesInARow = 8;
constexpr int kMaxEmptyBatches = 64;

// Counts the answers that added no entry; fails once there were too many.
class EmptyAnswers {
 public:
  Status count(bool added) {
    if (added) {
      in_a_row_ = 0;
      return {};
    }
    if (++in_a_row_ == kMaxEmptyBatchesInARow) {
      return Error("The server sent " + std::to_string(kMaxEmptyBatchesInARow) + " empty answers in a row");
    }
    if (++total_ == kMaxEmptyBatches) {
      return Error("The server sent " + std::to_string(kMaxEmptyBatches) + " empty answers");
    }
    return {};
  }

 private:
  int in_a_row_ = 0;
  int total_ = 0;
};

// Adds the batch's entries (dot entries and odd names are left out); false when it added none.
Result<bool> add_entries(std::vector<Json>& entries, const std::vector<SftpName>& batch, std::size_t max_entries) {
  std::size_t before = entries.size();
  for (const auto& name : batch) {
    auto entry = sftp_entry_json(name.filename, name.attrs);
    if (!entry) continue;
    if (entries.size() == max_entries) {
      return Error("Limit exceeded: more than " + std::to_string(max_entries) + " entries");
    }
    entries.push_back(std::move(*entry));
  }
  return entries.size() > before;
}

Task<Result<std::vector<Json>>> read_entries(SftpClient& client, std::string folder, std::size_t max_entries) {
  auto handle = co_await client.open_dir(std::move(folder));
  if (!handle) co_return std::move(handle).error();
  std::vector<Json> entries;
  EmptyAnswers empty;
  for (;;) {
    auto batch = co_await client.read_dir(*handle);
    if (!batch) co_return std::move(batch).error();
    if (!*batch) break;
    auto added = add_entries(entries, **batch, max_entries);
    if (!added) co_return std::move(added).error();
    if (auto counted = empty.count(*added); !counted) co_return std::move(counted).error();
  }
  if (auto closed = co_await client.close_handle(*handle); !closed) co_return std::move(closed).error();
  co_return entries;
}

Task<Result<Json>> list_with(SftpClient& client, std::string path, std::size_t max_entries) {
  if (auto started = co_await client.start(); !started) co_return Error("SFTP: " + started.error().text());
  // Named first: g++ 12 destroys a ?: temporary inside a co_await expression twice.
  std::string asked = path.empty() ? "." : path;
  auto resolved = co_await client.realpath(std::move(asked));
  if (!resolved) co_return Error(path + ": " + resolved.error().text());
  // The raw bytes address the folder on the server; the decoded text is what the page shows.
  std::string shown = to_valid_utf8(*resolved);
  auto entries = co_await read_entries(client, std::move(*resolved), max_entries);
  if (!entries) co_return Error(shown + ": " + entries.error().text());
  std::stable_sort(entries->begin(), entries->end(), sftp_entry_order);
  Json listing = Json::object();
  listing["path"] = std::move(shown);
  listing["entries"] = std::move(*entries);
  co_return listing;
}

}  // namespace

Task<Result<Json>> list_sftp_folder(std::unique_ptr<ByteStream> stream, std::string path, SftpListingOptions options) {
  SftpClient client(std::move(stream), options.client);
  auto listing = co_await list_with(client, std::move(path), options.max_entries);
  co_await client.close();
  co_return listing;
}

Task<Result<Json>> list_sftp_directory(std::shared_ptr<SshContext> context, std::string profile_id,
                                       std::string path, SftpListingOptions options) {
  auto lease = co_await get_session(std::move(context), std::move(profile_id));
  if (!lease) co_return std::move(lease).error();
  auto stream = co_await open_sftp_channel(lease->client(), options.client.request_timeout);
  if (!stream) co_return std::move(stream).error();
  co_return co_await list_sftp_folder(std::move(*stream), std::move(path), options);
}

}  // namespace velmora
