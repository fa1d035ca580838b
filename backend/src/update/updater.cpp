/*
 * Runs the two update operations as coroutines: a check that only reads release data and compares
 * versions, and an installation that reads that data afresh, downloads the installer, verifies it,
 * then saves and starts it. Every failing step returns its error at once, so a later step can rely
 * on the earlier ones. An atomic flag in the Updater admits one installation at a time, and
 * exit_after_update follows a successful one.
 */
#include "update/updater.h"

#include "update/installed_copy.h"
#include "update/installer_download.h"
#include "update/installer_file.h"
#include "update/installer_start.h"
#include "update/release_fetch.h"
#include "update/release_version.h"

namespace velmora {

Json update_check_json(const UpdateCheckResult& result) {
  return Json{{"current", result.current},
              {"latest", result.latest},
              {"available", result.available},
              {"published", release_published_value(result.published)},
              {"installed", result.installed}};
}

Task<Result<UpdateCheckResult>> Updater::check_for_update(asio::thread_pool& blocking, std::string current) {
  auto release = co_await fetch_release_info(blocking, config_, current);
  if (!release) co_return std::move(release).error();
  auto available = is_update_available(release->version, current);
  if (!available) co_return std::move(available).error();
  co_return UpdateCheckResult{
      .current = current,
      .latest = release->version,
      .available = *available,
      .published = release->published,
      .installed = is_installed_copy(config_.exe_path),
  };
}

Task<Result<std::string>> Updater::install_update(asio::thread_pool& blocking, std::string current) {
  // The exchange sets the flag and reads its old value in one atomic step, so of two simultaneous
  // calls only one sees false and goes on.
  if (installing_.exchange(true)) co_return Error("An update is already being installed");
  auto installed = co_await download_and_start(blocking, std::move(current));
  // After a success the program is ending: no second installation may start meanwhile.
  if (!installed) installing_ = false;
  co_return installed;
}

Task<Result<std::string>> Updater::download_and_start(asio::thread_pool& blocking, std::string current) {
  auto release = co_await fetch_release_info(blocking, config_, current);
  if (!release) co_return std::move(release).error();
  auto available = is_update_available(release->version, current);
  if (!available) co_return std::move(available).error();
  if (!*available) co_return Error("Velmora " + current + " is already the latest version");

  auto bytes = co_await download_installer(config_, current, release->installer_url);
  if (!bytes) co_return std::move(bytes).error();
  // This must come before the bytes are moved into the closure below, and it means a mismatch
  // saves and starts nothing.
  if (Status verified = verify_installer_checksum(*bytes, release->sha256); !verified) {
    co_return std::move(verified).error();
  }

  std::string folder = config_.download_dir;
  std::string path = folder + "/" + release->file_name;
  // The closure runs on a pool thread, so it owns its paths and bytes. The three steps form one
  // job, which keeps their order and stops at the first failure.
  auto save_and_start = [folder, path, bytes = std::move(*bytes)]() -> Status {
    if (Status ready = prepare_download_folder(folder, path); !ready) return ready;
    if (Status saved = save_installer(path, bytes); !saved) return saved;
    return start_installer(path);
  };
  Status started = co_await run_blocking(blocking, std::move(save_and_start));
  if (!started) co_return std::move(started).error();
  co_return release->version;
}

Task<void> exit_after_update(std::chrono::milliseconds delay, std::function<void()> end_program) {
  co_await sleep_for(delay);
  end_program();
}

}  // namespace velmora
