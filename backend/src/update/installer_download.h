#pragma once
// Downloading the installer into memory and proving it against its published checksum.
// Nothing reaches the disk here.
//
// Thread-safety: any thread; the transfer runs on the blocking pool.


#include "base/runtime.h"
#include "update/release_data.h"
#include "update/updater_config.h"

namespace velmora {

// The installer's bytes, at most `config.max_installer_bytes`. Failures: "Couldn't download the
// installer: <cause>", "<host> answered <status> for the installer", "The download was
// interrupted: <cause>", "The installer is larger than expected, so the download was stopped".
// The transfer has a thread of its own: the shutdown of the runtime it runs in abandons it.
Task<Result<std::string>> download_installer(UpdaterConfig config, std::string current_version,
                                             std::string installer_url);

// Success when the SHA-256 of `bytes` in lower-case hex equals `sha256`.
Status verify_installer_checksum(std::string_view bytes, std::string_view sha256);

}  // namespace velmora
