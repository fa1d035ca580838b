#pragma once
// The "sftp" subsystem on an SSH session channel, as the ByteStream the SFTP client speaks over.
//
// Sequence: the task of one listing; the connection thread delivers the channel's messages.

#include <chrono>
#include <memory>

#include "base/error.h"
#include "base/runtime.h"
#include "discovery/byte_stream.h"
#include "ssh/connection.h"

namespace velmora {

// Opens a session channel on `client` and starts the "sftp" subsystem on it, both within
// `deadline`. A failed open gives the SSH client's text unchanged; a refused subsystem gives
// "SFTP: {text}", and the deadline "SFTP: Timeout".
Task<Result<std::unique_ptr<ByteStream>>> open_sftp_channel(SshConnection& client,
                                                            std::chrono::steady_clock::duration deadline);

}  // namespace velmora
