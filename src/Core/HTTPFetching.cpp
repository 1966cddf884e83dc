#include "Core/HTTPFetching.h"

#include <curl/curl.h>

#include <climits>
#include <cmath>
#include <memory>
#include <mutex>

namespace benchloft {

namespace {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool overflowed = false;
  std::stop_token stop;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (length > transfer->limit - transfer->body.size()) {
    transfer->overflowed = true;
    return 0;  // anything but `length` aborts the transfer
  }
  transfer->body.append(data, length);
  return length;
}

// Also consulted while data flows, between the waits of the loop below.
int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

long timeoutMilliseconds(double seconds) {
  // libcurl reads 0 as "no limit": a zero, negative or NaN time-out must still end the call.
  if (!(seconds > 0)) return 1;
  double ms = std::ceil(seconds * 1000.0);
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<long>(ms);
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Keeps the easy handle attached to the multi handle only while both live.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~Attachment() {
    if (attached_) curl_multi_remove_handle(multi_, easy_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  [[nodiscard]] bool attached() const { return attached_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool attached_ = false;
};

constexpr const char* kCancelled = "Cancelled";

}  // namespace

std::expected<HTTPResponse, std::string> CurlFetcher::get(const std::string& url, double timeout,
                                                          std::stop_token stop) {
  if (stop.stop_requested()) return std::unexpected(kCancelled);
  initialiseCurlOnce();

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected("Could not create an HTTP client");

  Transfer transfer;
  transfer.limit = maxBodyBytes_;
  transfer.stop = stop;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  // Only the web: a URL or a redirect naming file://, ftp:// … is refused, never fetched.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Benchloft");
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMilliseconds(timeout));
  // Worker threads must never receive SIGALRM from name resolution.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkStop);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

  Attachment attachment(multi.get(), handle);
  if (!attachment.attached()) return std::unexpected("Could not start the HTTP request");

  // The multi handle's wait can be woken from another thread, so a stop request ends the call
  // at once instead of at libcurl's next progress tick. Declared after `multi` and
  // `attachment`, it is gone before either is torn down.
  CURLM* multiHandle = multi.get();
  std::stop_callback wake(stop, [multiHandle] { curl_multi_wakeup(multiHandle); });

  int running = 1;
  while (true) {
    if (stop.stop_requested()) return std::unexpected(kCancelled);
    CURLMcode code = curl_multi_perform(multiHandle, &running);
    if (code != CURLM_OK) return std::unexpected(curl_multi_strerror(code));
    if (running == 0) break;
    code = curl_multi_poll(multiHandle, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) return std::unexpected(curl_multi_strerror(code));
  }

  CURLcode result = CURLE_OK;
  int queued = 0;
  bool done = false;
  while (CURLMsg* message = curl_multi_info_read(multiHandle, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
      result = message->data.result;
      done = true;
    }
  }
  if (!done) return std::unexpected("The HTTP request did not complete");
  if (result != CURLE_OK) {
    if (transfer.overflowed) {
      return std::unexpected("The response is larger than " + std::to_string(maxBodyBytes_) +
                             " bytes");
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
      return std::unexpected(kCancelled);
    }
    return std::unexpected(errorBuffer[0] ? std::string(errorBuffer)
                                          : std::string(curl_easy_strerror(result)));
  }

  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return HTTPResponse{std::move(transfer.body), static_cast<int>(status)};
}

}  // namespace benchloft
