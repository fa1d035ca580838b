#pragma once
// A scripted SFTP server at byte level, for what a real server will not do: stalls, odd
// attributes and statuses, malformed and oversized packets, folders without end (test side only).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discovery/byte_stream.h"

namespace velmora::testing {

struct SftpRequest {
  std::uint8_t type = 0;
  std::uint32_t id = 0;  // the version for INIT
  std::string text;      // the path, handle or extension name
  int nth = 0;           // how many requests of this type came before
};

struct PeerAction {
  std::string bytes;     // sent back at once
  bool stall = false;    // never answer
  bool hang_up = false;  // end the stream after `bytes`
};

using PeerScript = std::function<PeerAction(const SftpRequest&)>;

// The stream the client gets; every request it sends is appended to `log` when given.
std::unique_ptr<ByteStream> make_scripted_peer(PeerScript script,
                                               std::shared_ptr<std::vector<SftpRequest>> log = nullptr);

struct FakeAttrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> mtime;
  bool owner = false;  // adds uid and gid
  std::vector<std::pair<std::string, std::string>> extended;
};

struct FakeName {
  std::string filename;
  FakeAttrs attrs;
};

std::string version_packet(std::uint32_t version, const std::vector<std::pair<std::string, std::string>>& extensions = {});
std::string status_packet(std::uint32_t id, std::uint32_t code, const std::string& message);
std::string handle_packet(std::uint32_t id, const std::string& handle);
std::string name_packet(std::uint32_t id, const std::vector<FakeName>& names);
std::string limits_packet(std::uint32_t id, std::uint64_t packet, std::uint64_t read, std::uint64_t write, std::uint64_t handles);

// A well-behaved server: REALPATH answers "/srv/" + the path, the folder holds `entries` (one
// READDIR answer, then end of file), CLOSE succeeds, no extensions.
PeerAction well_behaved_reply(const SftpRequest& request, const std::vector<FakeName>& entries);

}  // namespace velmora::testing
