#pragma once
// One folder listing of an SSH host ("discover:sftp"): a lease on a pooled connection, a channel
// of its own running the "sftp" subsystem, and an SFTP client that resolves the folder, reads it
// and answers `SftpListing` {path, entries}. The whole folder is read before the answer is built,
// so the number of entries is capped. Nothing survives from one listing to the next.
//
// Sequence: runs in the task of one call; the channel and the stream are its own and are closed
// at the end.

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "discovery/byte_stream.h"
#include "discovery/sftp_client.h"
#include "ssh/ssh_context.h"

namespace velmora {

struct SftpListingOptions {
  SftpClientOptions client;
  std::size_t max_entries = 100000;
};

// Failures are single messages: "SFTP: {err}" while starting, "{path as passed}: {err}" while
// resolving, "{resolved}: {err}" while reading. An empty `path` lists the login folder (".").
Task<Result<Json>> list_sftp_folder(std::unique_ptr<ByteStream> stream, std::string path,
                                    SftpListingOptions options = {});

// The whole listing on the profile's host. Before the client starts, failures are the pool's and
// the SSH client's texts unchanged; a refused subsystem is "SFTP: {text}", and opening the channel
// with the subsystem is bounded by the request timeout ("SFTP: Timeout"). The lease is released
// on every path, so the pool's user count is what it was before.
Task<Result<Json>> list_sftp_directory(std::shared_ptr<SshContext> context, std::string profile_id,
                                       std::string path, SftpListingOptions options = {});

}  // namespace velmora
