/*
 * Prepares the download folder and writes the installer into it. save_installer does not check the
 * folder, so prepare_download_folder has to succeed first.
 */
#include "update/installer_file.h"

#include "platform/files.h"

namespace velmora {

Status prepare_download_folder(const std::string& folder, const std::string& installer_path) {
  if (folder.empty() || folder[0] != '/') {
    return Error("no cache folder is known").wrap("Couldn't save " + installer_path);
  }
  if (Status made = make_private_folders(folder); !made) return made;
  if (!is_private_folder(folder)) {
    return Error("unsafe download folder").wrap("Couldn't save " + installer_path);
  }
  return {};
}

Status save_installer(const std::string& path, std::string_view bytes) {
  // Mode 0700 includes the owner's execute bit, without which start_installer could not run the
  // file.
  if (Status saved = replace_file_atomically(path, bytes, 0700); !saved) {
    return std::move(saved).error().wrap("Couldn't save " + path);
  }
  return {};
}

}  // namespace velmora
