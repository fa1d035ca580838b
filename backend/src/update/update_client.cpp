/*
 * Performs HTTPS GETs with libcurl and sorts each outcome into an HttpExchange, which
 * body_or_error turns into a body or a worded error. build_update_client sets the options that
 * stay with a handle; get adds the address, the callbacks and a Transfer for one request. The
 * callbacks stop a transfer by returning a value that libcurl takes as failure. Header and size
 * refusals also leave a flag, so exchange_of reads the flags before the curl code. get_on_pool and
 * get_on_own_thread run this blocking work for coroutines.
 */
#include "update/update_client.h"

#include <curl/curl.h>

#include <mutex>

#include "update/http_status.h"

namespace velmora {
namespace {

// What the callbacks learn during one transfer.
struct Transfer {
  std::uint64_t max_body_bytes = 0;
  const std::atomic<bool>* abandon = nullptr;
  // Overwritten by each status line, so after an interim 1xx block it holds the final status; 0
  // means none was readable.
  long status = 0;
  bool head_done = false;
  bool refused_status = false;
  bool too_large = false;
  std::string body;
};

long status_of_line(std::string_view line) {
  // "HTTP/1.1 200 OK\r\n", "HTTP/2 302 \r\n"
  auto space = line.find(' ');
  // Three characters must follow the space: with the space at index 6, "HTTP/2 302" just fits with
  // its 10 characters.
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// The head ends at the blank line of the first block that is not an interim 1xx one. A status
// outside 2xx ends the transfer right there, so its body is never read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer.head_done) return length;  // trailer fields after a chunked body
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer.status = status_of_line(line);
  } else if (line == "\r\n" || line == "\n") {
    // After a 100 or 103 block another head follows, so the head is not done yet.
    if (transfer.status >= 100 && transfer.status < 200) return length;
    transfer.head_done = true;
    if (transfer.status < 200 || transfer.status > 299) {
      transfer.refused_status = true;
      // Fewer bytes than were offered makes libcurl end the transfer with a write error.
      return 0;
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // An exception must not travel through libcurl's C frames.
  try {
    transfer.body.append(data, length);
  } catch (const std::exception&) {
    return 0;  // out of memory: reported as a broken transfer
  }
  // Tested after the append, so the body can pass the cap by one chunk before the transfer stops.
  // A body of exactly the cap is accepted.
  if (transfer.body.size() > transfer.max_body_bytes) {
    transfer.too_large = true;
    return 0;
  }
  return length;
}

// libcurl calls this often while data flows and about once a second while it waits.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<const Transfer*>(user);
  // A non-zero result makes libcurl abort the transfer.
  return transfer.abandon && transfer.abandon->load() ? 1 : 0;
}

CURLcode set_transfer_options(CURL* handle, Transfer& transfer, const std::string& url, char* error_text) {
  CURLcode code = CURLE_OK;
  // Keeps the first error and skips the options after it.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (transfer.abandon) {
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  return code;
}

HttpExchange exchange_of(Transfer&& transfer, CURLcode code, const char* error_text) {
  using Outcome = HttpExchange::Outcome;
  HttpExchange exchange;
  exchange.status = transfer.status;
  // Both flags come with a curl error that the callbacks provoked themselves, so testing the code
  // first would report them as broken transfers.
  if (transfer.refused_status) {
    exchange.outcome = Outcome::refused_status;
  } else if (transfer.too_large) {
    exchange.outcome = Outcome::body_too_large;
  } else if (code != CURLE_OK) {
    // A connection lost before the blank line counts as unreachable, and one lost after it as a
    // broken body.
    exchange.outcome = transfer.head_done ? Outcome::broken_body : Outcome::unreachable;
    // The error buffer can stay empty, in which case the general text for the code stands in.
    exchange.cause = *error_text ? error_text : curl_easy_strerror(code);
  } else {
    exchange.outcome = Outcome::complete;
    exchange.body = std::move(transfer.body);
  }
  return exchange;
}

void initialise_curl_once() {
  // Threads that arrive during the first call wait until it has finished, so none uses libcurl
  // half set up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void UpdateClient::Deleter::operator()(void* handle) const { curl_easy_cleanup(static_cast<CURL*>(handle)); }

HttpExchange UpdateClient::get(const std::string& url, std::uint64_t max_body_bytes,
                               const std::atomic<bool>* abandon) {
  auto* handle = static_cast<CURL*>(handle_.get());
  Transfer transfer;
  transfer.max_body_bytes = max_body_bytes;
  transfer.abandon = abandon;
  char error_text[CURL_ERROR_SIZE] = {};
  CURLcode code = set_transfer_options(handle, transfer, url, error_text);
  if (code == CURLE_OK) code = curl_easy_perform(handle);
  HttpExchange exchange = exchange_of(std::move(transfer), code, error_text);
  // The callbacks and the error buffer live on this stack frame only.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  // A later get without an abandon flag leaves the progress options alone. Were progress still on,
  // on_progress would follow the null pointer stored above.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  return exchange;
}

// Redirects are not followed, so a 302 reaches on_header as the final status and is refused. The
// time-out covers the whole transfer, including the connection.
Result<UpdateClient> build_update_client(const UpdaterConfig& config, std::string_view current_version,
                                         std::chrono::milliseconds timeout) {
  initialise_curl_once();
  CURL* raw = curl_easy_init();
  if (!raw) return Error(curl_easy_strerror(CURLE_FAILED_INIT));
  // Takes over the handle here, so the error return below releases it as well.
  UpdateClient client(raw);
  std::string user_agent = "Velmora/" + std::string(current_version);
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(raw, option, value);
  };
  set(CURLOPT_USERAGENT, user_agent.c_str());  // libcurl keeps its own copy
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: transfers run on pool threads
  set(CURLOPT_BUFFERSIZE, 256L * 1024);  // an installer is up to 200 MiB: fewer, larger reads
  // A proxy's CONNECT answer is not the server's head.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (config.ca_file) set(CURLOPT_CAINFO, config.ca_file->c_str());
  if (code != CURLE_OK) return Error(curl_easy_strerror(code));
  return client;
}

Task<Result<HttpExchange>> get_on_pool(asio::thread_pool& pool, UpdaterConfig config,
                                       std::string current_version, std::chrono::milliseconds timeout,
                                       std::string url, std::uint64_t max_body_bytes) {
  // The closure holds its own copies, and the client is built, used and destroyed within the one
  // pool job.
  auto transfer = [config, current_version, timeout, url, max_body_bytes]() -> Result<HttpExchange> {
    auto client = build_update_client(config, current_version, timeout);
    if (!client) return std::move(client).error();
    return client->get(url, max_body_bytes);
  };
  co_return co_await run_blocking(pool, std::move(transfer));
}

Task<Result<HttpExchange>> get_on_own_thread(UpdaterConfig config, std::string current_version,
                                             std::chrono::milliseconds timeout, std::string url,
                                             std::uint64_t max_body_bytes) {
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = OneShot<Result<HttpExchange>>::make();
  // Shared by the closure and start_owned_thread, so the flag outlives whichever side finishes
  // first.
  auto abandon = std::make_shared<std::atomic<bool>>(false);
  // The sender sits behind a shared pointer because a lambda's call operator is const and could
  // not send through a plain captured member.
  auto transfer = [config = std::move(config), current_version = std::move(current_version), timeout,
                   url = std::move(url), max_body_bytes, abandon,
                   sender = std::make_shared<OneShot<Result<HttpExchange>>::Sender>(std::move(sender))] {
    auto client = build_update_client(config, current_version, timeout);
    if (!client) {
      sender->send(std::move(client).error());
      return;
    }
    sender->send(client->get(url, max_body_bytes, abandon.get()));
  };
  start_owned_thread(executor, abandon, std::move(transfer));
  auto exchange = co_await receiver.receive();
  // Two layers: the outer one is empty when no result arrived, and the inner Result holds the
  // transfer's own success or failure.
  if (!exchange) co_return Error("The transfer ended unexpectedly");
  co_return std::move(*exchange);
}

Result<std::string> body_or_error(HttpExchange exchange, const std::string& host,
                                  const ExchangeWording& wording) {
  using Outcome = HttpExchange::Outcome;
  switch (exchange.outcome) {
    case Outcome::unreachable:
      return Error(exchange.cause).wrap(wording.unreachable);
    case Outcome::refused_status:
      // With status 404 and the subject "the installer" this reads "<host> answered 404 Not Found
      // for the installer".
      return Error(host + " answered " + status_with_reason(exchange.status) + " for " + wording.subject);
    case Outcome::broken_body:
      return Error(exchange.cause).wrap(wording.broken_body);
    case Outcome::body_too_large:
      return wording.too_large;
    case Outcome::complete:
      break;
  }
  // A member is not moved implicitly on return; without the move the whole installer would be
  // copied.
  return std::move(exchange.body);
}

std::string url_host(const std::string& url) {
  CURLU* parsed = curl_url();
  // Stands in when the address cannot be parsed, so messages still name something. The parsed host
  // has no port.
  std::string host = url;
  char* part = nullptr;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
  }
  // libcurl allocates the part, so it is freed here after the copy; both clean-up calls accept
  // null.
  curl_free(part);
  curl_url_cleanup(parsed);
  return host;
}

}  // namespace velmora
