#include "update/support/release_server.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::testing {
namespace {

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The program is looked up in PATH, so "sh" and "python3" need no folder. The caller has to wait
  // for the returned pid.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  return pid;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A streaming SHA-256 in hex, independent of the updater's own digest code.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  void add(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finishing the digest ends the context's use, so hex is called once per object, after the
    // last add.
    EVP_DigestFinal_ex(context_, digest, &length);
    std::ostringstream text;
    for (unsigned int i = 0; i < length; ++i) {
      // High half first: the byte 0xAF gives "a" and then "f".
      text << "0123456789abcdef"[digest[i] >> 4] << "0123456789abcdef"[digest[i] & 0xF];
    }
    return text.str();
  }

 private:
  EVP_MD_CTX* context_;
};

}  // namespace

ReleaseServer::ReleaseServer() {
  // libcurl obeys these variables, and a proxy would draw the requests away from the local server.
  // They are removed for the whole test process.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  const std::string& dir = folder_.path();
  // The server loads the certificate and key that this script writes, so it must have ended
  // successfully before the server starts.
  pid_t ca = spawn({"sh", fixture_path("make_test_ca.sh"), dir});
  if (int status = wait_for_exit(ca); !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("making the test CA failed");
  }
  // Both files exist before the server starts, so neither side has to deal with a missing one.
  write_file(dir + "/routes.json", "{}");
  write_file(dir + "/requests.log", "");
  pid_ = spawn({"python3", fixture_path("release_server.py"), "--cert", dir + "/server.pem", "--key",
                dir + "/server.key", "--routes", dir + "/routes.json", "--log", dir + "/requests.log",
                "--port-file", dir + "/port", "--lifetime", "300"});
  // Up to 1500 tries 10 ms apart, about 15 seconds. The port is not fixed, so test programs can
  // run side by side.
  for (int tries = 0; tries < 1500 && port_ == 0; ++tries) {
    if (std::filesystem::exists(dir + "/port")) {
      port_ = std::stoi(read_file(dir + "/port"));
      break;
    }
    // A server that ends early is noticed at once, without sitting out the rest of the wait.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the release server ended before it listened");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0) throw std::runtime_error("the release server did not listen in time");
}

ReleaseServer::~ReleaseServer() {
  if (pid_ > 0) {
    // The server is stopped and reaped in this body, before the folder member is destroyed, so its
    // files are there for as long as it runs.
    kill(pid_, SIGTERM);
    wait_for_exit(pid_);
  }
}

std::string ReleaseServer::base_url(const std::string& scenario) const {
  // The scenario is the first part of the path, which keeps the replies of different scenarios
  // apart on one port.
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + scenario + "/velmora/";
}

UpdaterConfig ReleaseServer::config_for(const std::string& scenario) const {
  UpdaterConfig config;
  config.base_url = base_url(scenario);
  config.ca_file = ca_file();
  // As in production: a loaded test machine can take seconds over a handshake.
  config.connect_timeout = std::chrono::seconds(15);
  // Long enough for ordinary replies. Tests that expect a time-out set a shorter limit in the copy
  // they receive.
  config.release_timeout = std::chrono::seconds(10);
  config.download_timeout = std::chrono::seconds(20);
  return config;
}

void ReleaseServer::set_route(const std::string& path, const Json& route) {
  routes_[path] = route;
  // The whole table is written each time, so routes set earlier stay in force.
  replace_file(folder_.path() + "/routes.json", dump_json(routes_));
}

// Sets two routes, the release document and the installer it points to. The checksum is stored as
// given and not computed from the installer's body, so a test can also announce one that doesn't
// match.
void ReleaseServer::serve_release(const std::string& scenario, const std::string& version,
                                  const Json& installer_route, const std::string& sha256,
                                  const std::string& file_name) {
  std::string prefix = "/" + scenario + "/velmora/";
  Json document = {{"version", version},
                   {"installer", base_url(scenario) + file_name},
                   {"sha256", {{file_name, sha256}}},
                   {"published", "2026-12-01T10:00:00Z"}};
  set_route(prefix + "latest.json", {{"body", dump_json(document)}});
  set_route(prefix + file_name, installer_route);
}

std::vector<Json> ReleaseServer::requests() const {
  std::vector<Json> lines;
  std::istringstream log(read_file(folder_.path() + "/requests.log"));
  for (std::string line; std::getline(log, line);) {
    // A line that doesn't parse, such as one the server is still writing, is skipped without an
    // error.
    if (auto parsed = parse_json(line)) lines.push_back(*parsed);
  }
  return lines;
}

bool ReleaseServer::was_requested(const std::string& path) const {
  for (const auto& request : requests()) {
    if (request.value("path", "") == path) return true;
  }
  return false;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}

std::string sha256_of_zeros(std::uint64_t count) {
  Sha256 digest;
  // Hashes in blocks of 1 MiB, so a huge count needs little memory. For 2,621,440 zeros it adds
  // 1,048,576 twice and then 524,288; for a count of 0 it gives the digest of empty input.
  std::string block(1 << 20, '\0');
  for (std::uint64_t left = count; left > 0;) {
    std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    digest.add(std::string_view(block).substr(0, n));
    left -= n;
  }
  return digest.hex();
}


std::string fixture_path(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/update/" + name;
}

}  // namespace velmora::testing
