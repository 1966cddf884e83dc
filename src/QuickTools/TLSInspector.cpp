/*
 * Connects to a host and port, runs a TLS client handshake and reports the server's leaf
 * certificate along with this system's trust verdict on its chain. inspect resolves the name on a
 * detached thread, then tries each address with a non-blocking connect, then drives SSL_connect.
 * Each wait goes through one Waiter, which holds a single deadline and a stop token. The
 * verification callback builds the TLSReport and stores it in a TLSBox under its mutex. inspect
 * reads that box after the handshake ends, or after it fails, so an untrusted certificate is still
 * reported. TLSReport also has a status sentence and JSON conversion.
 */
#include "QuickTools/TLSInspector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "QuickTools/HostInput.h"

namespace benchloft {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Gives "1 day", "0 days" and "3 days"; only a count of exactly 1 drops the "s".
std::string plural(int64_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// ----- certificate fields -----

std::string entryText(const X509_NAME* name, int nid) {
  // Returns an empty string when the name is null, has no entry for `nid`, or cannot be converted;
  // only the first matching entry is read.
  if (name == nullptr) return {};
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  // ASN1_STRING_to_UTF8 allocates the buffer, which is released with OPENSSL_free once it has been
  // copied.
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0 || utf8 == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// Collects DNS names as written and IP addresses in text form, in certificate order, and skips
// other name kinds; it returns an empty list when the extension is absent.
std::vector<std::string> alternativeNames(X509* certificate) {
  std::vector<std::string> names;
  auto* list = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (list == nullptr) return names;
  for (int i = 0; i < sk_GENERAL_NAME_num(list); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(list, i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* text = name->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                         static_cast<std::size_t>(ASN1_STRING_length(text)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* bytes = name->d.iPAddress;
      char buffer[INET6_ADDRSTRLEN] = {};
      const int length = ASN1_STRING_length(bytes);
      // Four bytes are read as IPv4 and sixteen as IPv6; an entry of any other length is skipped.
      const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
      if (family != 0 &&
          inet_ntop(family, ASN1_STRING_get0_data(bytes), buffer, sizeof buffer) != nullptr) {
        names.emplace_back(buffer);
      }
    }
  }
  // X509_get_ext_d2i returns a decoded copy owned by the caller, so it is freed here.
  GENERAL_NAMES_free(list);
  return names;
}

// A short name for a certificate: its common name, else its first DNS name, else its
// organization or unit, else its e-mail address.
std::string subjectSummary(X509* certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  if (auto text = entryText(subject, NID_commonName); !text.empty()) return text;
  if (auto names = alternativeNames(certificate); !names.empty()) return names.front();
  for (int nid : {NID_organizationName, NID_organizationalUnitName, NID_pkcs9_emailAddress}) {
    if (auto text = entryText(subject, nid); !text.empty()) return text;
  }
  return {};
}

// Real servers send 99991231235959Z ("no expiry"): beyond what a time point holds, so it is
// clamped to its end instead of overflowing into some year in the past.
std::optional<TimePoint> timeOf(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  std::tm parts{};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  // tm_year counts from 1900 and tm_mon from 0, hence the shifts.
  const std::chrono::year_month_day day{std::chrono::year{parts.tm_year + 1900},
                                        std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                                        std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
  // An impossible calendar date, such as 30 February, gives nullopt instead of rolling into the
  // next month.
  if (!day.ok()) return std::nullopt;
  return clampedTimePoint(std::chrono::sys_days{day} + std::chrono::hours{parts.tm_hour} +
                          std::chrono::minutes{parts.tm_min} + std::chrono::seconds{parts.tm_sec});
}

// Shared by the handshake's verification callback and the inspecting thread.
struct TLSBox {
  std::mutex lock;
  std::optional<TLSReport> stored;
  std::string host;
  int port = 0;
};

// Builds the report from the chain the server presented and this system's verdict on it.
void capture(TLSBox& box, X509_STORE_CTX* context) {
  // The untrusted stack is the chain as the peer sent it, and the leaf is the certificate under
  // verification; with no stack, the chain is counted as the leaf alone.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(context);
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  if (leaf == nullptr) return;
  const int chainLength = chain != nullptr ? sk_X509_num(chain) : 1;
  if (chainLength <= 0) return;

  // The custom callback replaces OpenSSL's own verification, so X509_verify_cert runs it here.
  // That includes the host or IP check configured on the SSL's verify parameters.
  const bool trusted = X509_verify_cert(context) == 1;
  std::optional<std::string> problem;
  if (!trusted) {
    // A failure that leaves X509_V_OK in the context still needs a reason, so it gets a generic
    // one.
    const int error = X509_STORE_CTX_get_error(context);
    problem = error != X509_V_OK ? std::string(X509_verify_cert_error_string(error))
                                 : std::string("Trust evaluation failed");
  }

  TLSReport report;
  report.host = box.host;
  report.port = box.port;
  report.subject = subjectSummary(leaf);
  if (report.subject.empty()) report.subject = box.host;
  const X509_NAME* issuerName = X509_get_issuer_name(leaf);
  report.issuer = entryText(issuerName, NID_commonName);
  if (report.issuer.empty()) report.issuer = entryText(issuerName, NID_organizationName);
  // The issuer falls back from the leaf issuer's common name to its organization, then to the
  // summary of the second certificate in the chain, and finally to "Unknown issuer".
  if (report.issuer.empty() && chain != nullptr && chainLength > 1) {
    report.issuer = subjectSummary(sk_X509_value(chain, 1));
  }
  if (report.issuer.empty()) report.issuer = "Unknown issuer";
  report.notBefore = timeOf(X509_get0_notBefore(leaf));
  report.notAfter = timeOf(X509_get0_notAfter(leaf));
  report.alternativeNames = alternativeNames(leaf);
  report.trusted = trusted;
  report.trustProblem = problem;
  report.chainLength = chainLength;

  // inspect's stored() reads the box under the same lock; a later callback run overwrites an
  // earlier report.
  std::lock_guard guard(box.lock);
  box.stored = std::move(report);
}

// Accepts every certificate, so that an untrusted one is still reported.
int verifyChain(X509_STORE_CTX* context, void* argument) {
  // Returning 1 lets the handshake go on whatever the verdict was, so a distrusted certificate
  // ends up in the report instead of aborting the connection.
  capture(*static_cast<TLSBox*>(argument), context);
  return 1;
}

// ----- waiting with a deadline and cancellation -----

class Waiter {
 public:
  // The eventfd doubles as the cancellation flag: a stop request writes 1 to it and makes it
  // readable. wake_ is declared before onStop_ so that it exists when the stop callback runs
  // immediately on a token that has already been stopped.
  Waiter(SteadyClock::time_point deadline, std::stop_token stop)
      : deadline_(deadline), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), onStop_(stop, [this] {
          const uint64_t one = 1;
          [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        }) {}
  ~Waiter() {
    // eventfd returns -1 on failure, and such a descriptor is not closed.
    if (wake_ >= 0) ::close(wake_);
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  enum class Result { ready, timedOut, cancelled };

  // Waits for `events` on `fd`.
  Result wait(int fd, short events) {
    // Loops until the descriptor is ready, the deadline passes or a stop arrives. An interrupted
    // poll goes round again, and any other poll error counts as a timeout. When both descriptors
    // report at once, cancellation wins.
    while (true) {
      if (cancelled()) return Result::cancelled;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
      if (left.count() <= 0) return Result::timedOut;
      pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
      // Each poll is capped at 60 seconds, so the millisecond count always fits in an int even for
      // a distant deadline.
      const int count = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
      if (count < 0 && errno != EINTR) return Result::timedOut;
      if (count > 0 && fds[1].revents != 0) return Result::cancelled;
      if (count > 0 && fds[0].revents != 0) return Result::ready;
    }
  }

  // A zero-timeout poll. Nothing ever reads the eventfd, so once a stop has written to it, this
  // stays true for the Waiter's lifetime.
  [[nodiscard]] bool cancelled() const {
    pollfd probe{wake_, POLLIN, 0};
    return ::poll(&probe, 1, 0) > 0;
  }

  [[nodiscard]] SteadyClock::time_point deadline() const { return deadline_; }
  [[nodiscard]] int wakeDescriptor() const { return wake_; }

 private:
  SteadyClock::time_point deadline_;
  int wake_;
  std::stop_callback<std::function<void()>> onStop_;
};

struct AddressList {
  addrinfo* head = nullptr;
  ~AddressList() {
    if (head) freeaddrinfo(head);
  }
};

// getaddrinfo cannot be interrupted, so it runs on a thread of its own that is left behind
// (and cleans up after itself) when the deadline passes or the caller cancels first.
struct Resolution {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  int status = 0;
  addrinfo* result = nullptr;
};

enum class ResolveEnd { resolved, failed, timedOut, cancelled };

// The caller waits in slices of at most 20 ms because cancellation arrives on the eventfd, not on
// the condition variable, and so must be polled. On success, out.head takes ownership of the list;
// on failure, `status` holds the getaddrinfo code.
ResolveEnd resolve(const std::string& host, int port, Waiter& waiter, AddressList& out,
                   int& status) {
  auto shared = std::make_shared<Resolution>();
  // The host and port are captured by value because the thread may outlive this call and the
  // caller's string.
  std::thread([shared, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always a decimal port number, so no service-name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    const int code = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
    std::lock_guard guard(shared->lock);
    // The check runs under the lock the caller holds when it sets `abandoned`, so each result is
    // either handed over or freed here, never both.
    if (shared->abandoned) {
      if (result) freeaddrinfo(result);
      return;
    }
    shared->status = code;
    shared->result = result;
    shared->finished = true;
    shared->done.notify_all();
  }).detach();

  std::unique_lock guard(shared->lock);
  while (!shared->finished) {
    if (waiter.cancelled()) {
      shared->abandoned = true;
      return ResolveEnd::cancelled;
    }
    if (SteadyClock::now() >= waiter.deadline()) {
      shared->abandoned = true;
      return ResolveEnd::timedOut;
    }
    shared->done.wait_until(
        guard, std::min(waiter.deadline(), SteadyClock::now() + std::chrono::milliseconds(20)));
  }
  status = shared->status;
  out.head = shared->result;
  return status == 0 ? ResolveEnd::resolved : ResolveEnd::failed;
}

// Writing to a connection the server already reset raises SIGPIPE, which would end the whole
// application. The signal is blocked for this thread while it inspects, and one raised meanwhile
// is taken off before the old mask comes back.
class SigpipeBlock {
 public:
  // pthread_sigmask changes only the calling thread's mask, and the previous mask is kept so the
  // destructor can restore it.
  SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A pending SIGPIPE is drained only if the old mask did not block it; one that was already
    // blocked before stays pending. sigtimedwait with a zero timeout takes the signal without
    // waiting.
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&previous_, SIGPIPE) == 0) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t previous_;
};

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// One deleter type serves both the SSL_CTX and SSL unique_ptrs.
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// Returns an empty string for code 0 and falls back to the reason number when OpenSSL has no text
// for it.
std::string lastSslMessage(unsigned long code) {
  if (code == 0) return {};
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  return "status " + std::to_string(ERR_GET_REASON(code));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLSReport

std::string TLSReport::status(TimePoint now) const {
  if (!notAfter) return "The certificate's dates could not be read.";
  const int64_t seconds = secondsBetween(now, *notAfter);  // any two dates, no overflow
  // Rounds toward negative infinity. For example, notAfter one hour before now gives seconds =
  // -3600, so -3600 / 86400 = 0 and the negative remainder subtracts 1, making daysLeft -1
  // ("Expired 1 day ago").
  const int64_t daysLeft = seconds / 86'400 - (seconds % 86'400 < 0 ? 1 : 0);
  // Expiry is checked before the not-yet-valid case and before trust, so an expired, untrusted
  // certificate reports only its expiry.
  if (daysLeft < 0) {
    return "Expired " + plural(-daysLeft, "day") +
           " ago. Browsers will refuse this certificate until it is renewed.";
  }
  if (notBefore && *notBefore > now) {
    return "Not valid yet. The server's certificate starts in the future; check the server "
           "clock.";
  }
  if (trusted) return "Valid and trusted. Expires in " + plural(daysLeft, "day") + ".";
  return "Valid dates (" + std::to_string(daysLeft) + " days left) but not trusted: " +
         trustProblem.value_or("the chain could not be verified") + ".";
}

// Dates are written as ISO 8601 strings and left out when absent; from_json reads a missing or
// null date back as absent.
void to_json(Json& json, const TLSReport& report) {
  json = Json::object();
  json["host"] = report.host;
  json["port"] = report.port;
  json["subject"] = report.subject;
  json["issuer"] = report.issuer;
  if (report.notBefore) json["notBefore"] = formatISO8601(*report.notBefore);
  if (report.notAfter) json["notAfter"] = formatISO8601(*report.notAfter);
  json["alternativeNames"] = report.alternativeNames;
  json["trusted"] = report.trusted;
  putOptional(json, "trustProblem", report.trustProblem);
  json["chainLength"] = report.chainLength;
}

void from_json(const Json& json, TLSReport& report) {
  const auto date = [&](const char* key) -> std::optional<TimePoint> {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    auto time = parseISO8601(it->get<std::string>());
    // A date that is present but unparseable fails the decode instead of silently becoming absent.
    if (!time) throwDecodeError(std::string("invalid date in ") + key);
    return time;
  };
  report.host = json.at("host").get<std::string>();
  report.port = getInteger<int>(json.at("port"));
  report.subject = json.at("subject").get<std::string>();
  report.issuer = json.at("issuer").get<std::string>();
  report.notBefore = date("notBefore");
  report.notAfter = date("notAfter");
  report.alternativeNames = json.at("alternativeNames").get<std::vector<std::string>>();
  report.trusted = json.at("trusted").get<bool>();
  getOptional(json, "trustProblem", report.trustProblem);
  report.chainLength = getInteger<int>(json.at("chainLength"));
}

// ---------------------------------------------------------------------------------------------
// NetworkTLSInspector

ToolFailure NetworkTLSInspector::describeSystemError(int error, const std::string& host, int port) {
  // Routing errors map to offline, ETIMEDOUT to timeout and ECONNREFUSED to refused; any other
  // code is reported with its strerror text.
  const std::string where = host + ":" + std::to_string(port);
  switch (error) {
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
      return ToolFailure::offline("No route to " + host + ". Check your connection.");
    case ETIMEDOUT:
      return ToolFailure::timeout("Connection to " + where + " timed out.");
    case ECONNREFUSED:
      return ToolFailure::refused(host + " refused the connection on port " + std::to_string(port) +
                                  ". Nothing is listening there, or a firewall rejects it.");
    default:
      return ToolFailure::other("Could not connect to " + where + ": " + std::strerror(error));
  }
}

std::expected<TLSReport, ToolFailure> NetworkTLSInspector::inspect(const std::string& host,
                                                                   int port, std::stop_token stop) {
  const auto invalid = std::unexpected(ToolFailure::invalid("Invalid host or port."));
  // A host that normalize would change is refused, so only hosts already in normal form are
  // connected to.
  if (HostInput::normalize(host) != host) return invalid;
  // Out-of-range ports are pulled into range first: 70000 becomes 65535, and a negative port
  // becomes 0 and is then refused.
  port = std::clamp(port, 0, 65535);
  // Port 0 cannot be connected to; the platform refuses it as an endpoint.
  if (port == 0) return invalid;

  const std::string where = host + ":" + std::to_string(port);
  const auto timedOut = [&] {
    return std::unexpected(
        ToolFailure::timeout(where + " did not complete a TLS handshake within " +
                             std::to_string(static_cast<int64_t>(timeout_)) +
                             " seconds. The port may be filtered or not serving TLS."));
  };
  const auto cancelled = [] { return std::unexpected(ToolFailure::other("Cancelled.")); };

  // A negative timeout becomes zero, which puts the deadline at the current moment, so the first
  // wait that needs time reports a timeout.
  const auto deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(std::max(0.0, timeout_)));
  // One Waiter covers resolution, every connect attempt and the handshake, so they share a single
  // deadline instead of each getting the full timeout.
  Waiter waiter(deadline, stop);
  // Kept alive until return, so the handshake's writes stay covered.
  const SigpipeBlock sigpipeBlock;

  AddressList addresses;
  int status = 0;
  switch (resolve(host, port, waiter, addresses, status)) {
    case ResolveEnd::resolved:
      break;
    case ResolveEnd::timedOut:
      return timedOut();
    case ResolveEnd::cancelled:
      return cancelled();
    case ResolveEnd::failed:
      if (status == EAI_SYSTEM) return std::unexpected(describeSystemError(errno, host, port));
      return std::unexpected(ToolFailure::notFound(
          host + " could not be resolved. Check the name with the DNS tool."));
  }

  // Connect to the addresses in the resolver's order; the last error speaks for all.
  Socket socket;
  // Starting from ECONNREFUSED means an empty address list is reported as refused.
  int lastError = ECONNREFUSED;
  for (addrinfo* address = addresses.head; address != nullptr; address = address->ai_next) {
    // Each attempt owns its descriptor, so one that is skipped with `continue` is closed by the
    // Socket destructor.
    Socket attempt;
    attempt.fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address->ai_protocol);
    if (attempt.fd < 0) {
      lastError = errno;
      continue;
    }
    // A non-blocking connect normally returns EINPROGRESS; completion shows up as writability, and
    // the outcome is then read from SO_ERROR.
    if (::connect(attempt.fd, address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        lastError = errno;
        continue;
      }
      switch (waiter.wait(attempt.fd, POLLOUT)) {
        case Waiter::Result::ready:
          break;
        // A timeout or cancellation on one address ends the whole inspection instead of moving on
        // to the next address.
        case Waiter::Result::timedOut:
          return timedOut();
        case Waiter::Result::cancelled:
          return cancelled();
      }
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(attempt.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        lastError = error;
        continue;
      }
    }
    // The swap hands the connected descriptor to `socket` and leaves -1 in `attempt`, so the
    // attempt's destructor does not close it.
    std::swap(socket.fd, attempt.fd);
    break;
  }
  if (socket.fd < 0) return std::unexpected(describeSystemError(lastError, host, port));

  std::unique_ptr<SSL_CTX, SslDeleter> context(SSL_CTX_new(TLS_client_method()));
  if (!context) return std::unexpected(ToolFailure::other("Could not start TLS."));
  // A configured CA file replaces the system's default trust roots instead of adding to them.
  if (caFile_) {
    SSL_CTX_load_verify_locations(context.get(), caFile_->c_str(), nullptr);
  } else {
    SSL_CTX_set_default_verify_paths(context.get());
  }
  TLSBox box;
  box.host = host;
  box.port = port;
  // With SSL_VERIFY_NONE, a failed verdict does not abort the handshake; verifyChain still runs as
  // the certificate verification callback.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  // The box lives on this frame and outlives the SSL object declared after it, so the callback's
  // pointer stays valid for the whole handshake.
  SSL_CTX_set_cert_verify_callback(context.get(), verifyChain, &box);

  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context.get()));
  if (!ssl) return std::unexpected(ToolFailure::other("Could not start TLS."));
  const bool isAddress = HostInput::isIPAddress(host);
  X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl.get());
  // A name is matched against the subject's alternative names only: browsers and the system's
  // trust evaluation refuse a certificate whose only name is its common name.
  X509_VERIFY_PARAM_set_hostflags(
      parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  if (isAddress) {
    X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str());
  } else {
    // The SNI name is sent only for host names; an IP literal is checked against the certificate's
    // IP entries and sent without SNI.
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), 0);
  }
  SSL_set_fd(ssl.get(), socket.fd);

  const auto stored = [&]() -> std::optional<TLSReport> {
    std::lock_guard guard(box.lock);
    return box.stored;
  };

  // Emptying the queue first means ERR_peek_last_error below reflects only this handshake.
  ERR_clear_error();
  while (true) {
    // On the non-blocking socket, SSL_connect returns want-read or want-write until data moves;
    // the loop waits for that direction and retries.
    const int result = SSL_connect(ssl.get());
    if (result == 1) break;
    const int error = SSL_get_error(ssl.get(), result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      // The handshake failed; a certificate already read is still the answer.
      const int systemError = errno;
      const unsigned long code = ERR_peek_last_error();
      ERR_clear_error();
      // If the server aborts after sending its certificate, for example by demanding a client
      // certificate, the captured report is still returned as the result.
      if (auto report = stored()) return *report;
      // SSL_ERROR_SYSCALL with an empty OpenSSL queue and a nonzero errno is a socket-level
      // failure, described like a failed connect.
      if (error == SSL_ERROR_SYSCALL && code == 0 && systemError != 0) {
        return std::unexpected(describeSystemError(systemError, host, port));
      }
      std::string message = lastSslMessage(code);
      if (message.empty()) {
        message = error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN
                      ? "the server closed the connection"
                      : "status " + std::to_string(error);
      }
      return std::unexpected(ToolFailure::other("TLS handshake with " + where + " failed (" +
                                                message + "). The port may not speak TLS."));
    }
    switch (waiter.wait(socket.fd, events)) {
      case Waiter::Result::ready:
        continue;
      case Waiter::Result::timedOut:
        return timedOut();
      case Waiter::Result::cancelled:
        return cancelled();
    }
  }
  // The handshake can finish without the callback ever storing a report, for example when no leaf
  // certificate was available to it.
  if (auto report = stored()) return *report;
  return std::unexpected(
      ToolFailure::other("The server completed the handshake without presenting a certificate."));
}

}  // namespace benchloft
