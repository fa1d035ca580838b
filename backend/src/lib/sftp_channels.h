#pragma once
// The channel "discover:sftp": [profile id, folder] → the folder's `SftpListing`.

#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> sftp_channel_rows();

}  // namespace velmora
