#pragma once
// The product's channel table: the rows of every subsystem.

#include "lib/dispatcher.h"

namespace velmora {

ChannelTable product_channel_table();

}  // namespace velmora
