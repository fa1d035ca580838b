#pragma once
// The decisions of the source task, as pure functions: what an attempt's end means and how long
// to wait before the next one.
//
// Thread-safety: pure functions, any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "sources/source_request.h"
#include "ssh/connect_refusal.h"

namespace velmora {

struct BackOff {
  std::chrono::milliseconds step{5000};
  std::chrono::milliseconds cap{60000};
};

// min(step × attempt, cap): 5, 10 … 55, 60, 60 s.
std::chrono::milliseconds backoff_delay(std::uint64_t attempt, const BackOff& back_off = {});

// The message trimmed, split at LF (a CR before it dropped), its last three lines joined " | ".
std::string summarize(std::string_view message);

// The summary, else "exit code N" for a failure, else "".
std::string end_reason(std::string_view message, std::int64_t code);

// "<reason> — retrying in Ns", or "retrying in Ns" without a reason.
std::string reconnecting_text(std::string_view reason, std::chrono::milliseconds delay);

// The last status of a source whose SSH login or host key was refused: retrying by itself would
// only be refused again (and a refused password, sent again and again, can lock the account).
std::string refusal_text(ConnectRefusal refusal, std::string_view reason);

// Follows unless `follow` is false or a file path ends ".gz" (in any case).
bool decide_follow(const SourceSpec& spec);
// Reconnects when following, `reconnect` is not false and the kind is not "command".
bool decide_reconnect(const SourceSpec& spec, bool follow);

}  // namespace velmora
