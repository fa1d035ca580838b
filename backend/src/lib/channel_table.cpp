/*
 * Gathers the rows of the subsystems into one table, which the command table then shares read-only
 * between running calls. A subsystem whose rows are not added here cannot be reached through this
 * table.
 */
#include "lib/channel_table.h"

#include "lib/app_channels.h"
#include "lib/cluster_channels.h"
#include "lib/discovery_channels.h"
#include "lib/file_channels.h"
#include "lib/settings_channels.h"
#include "lib/source_channels.h"
#include "lib/update_channels.h"
#include "lib/ssh_channels.h"
#include "lib/sftp_channels.h"

namespace velmora {

ChannelTable product_channel_table() {
  ChannelTable table;
  table.add_rows(app_channel_rows());
  table.add_rows(settings_channel_rows());
  table.add_rows(file_channel_rows());
  table.add_rows(source_channel_rows());
  table.add_rows(update_channel_rows());
  table.add_rows(ssh_channel_rows());
  table.add_rows(sftp_channel_rows());
  table.add_rows(discovery_channel_rows());
  table.add_rows(cluster_channel_rows());
  return table;
}

}  // namespace velmora
