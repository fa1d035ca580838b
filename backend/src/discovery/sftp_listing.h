#pragma once
// One folder listing over an SFTP stream: start the client, resolve the folder, read it, sort it
// and answer `SftpListing` {path, entries}. The whole folder is read before the answer is built,
// so the number of entries is capped.
//
// Sequence: runs in the task of one call; the stream is its own and is closed at the end.

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "discovery/byte_stream.h"
#include "discovery/sftp_client.h"

namespace velmora {

struct SftpListingOptions {
  SftpClientOptions client;
  std::size_t max_entries = 100000;
};

// Failures are single messages: "SFTP: {err}" while starting, "{path as passed}: {err}" while
// resolving, "{resolved}: {err}" while reading. An empty `path` lists the login folder (".").
Task<Result<Json>> list_sftp_folder(std::unique_ptr<ByteStream> stream, std::string path,
                                    SftpListingOptions options = {});

}  // namespace velmora
