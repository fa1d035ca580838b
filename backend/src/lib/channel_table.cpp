#include "lib/channel_table.h"

#include "lib/app_channels.h"
#include "lib/file_channels.h"
#include "lib/settings_channels.h"

namespace velmora {

ChannelTable product_channel_table() {
  ChannelTable table;
  table.add_rows(app_channel_rows());
  table.add_rows(settings_channel_rows());
  table.add_rows(file_channel_rows());
  return table;
}

}  // namespace velmora
