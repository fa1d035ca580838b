/*
 * Lists a folder through the SSH context; a missing profile id or folder is passed on as "".
 */
#include "lib/sftp_channels.h"

#include "discovery/sftp_listing.h"

namespace velmora {
namespace {

Task<Result<Json>> discover_sftp(CallContext& call) {
  co_return co_await list_sftp_directory(call.ssh, call.arg_string(0), call.arg_string(1));
}

}  // namespace

std::vector<ChannelRow> sftp_channel_rows() { return {{"discover:sftp", discover_sftp}}; }

}  // namespace velmora
