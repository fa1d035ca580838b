#pragma once
// Serves the embedded page under our own scheme ("velmora://app/..."), with the content security
// policy on pages and the media type in the headers, where fetch() can see it.

#include "shell/embedded_asset.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace velmora {

// Main thread; `table` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& table);

}  // namespace velmora
