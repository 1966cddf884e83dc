/*
 * Runs a UDP DNS responder. The constructor binds to loopback with port 0 so that the kernel picks
 * a free port, then starts serve on a thread that runs until the destructor writes to the stop
 * pipe. Each datagram of at least 12 bytes is counted and, unless the server is silent, passed to
 * answer. answer parses the one question, looks up the name in failures_ and records_ under
 * mutex_, and builds the reply by hand in wire format with the helpers above. Names are stored and
 * compared lowercased without trailing dots, so lookups ignore case.
 */
#include "support/LoopbackDnsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace benchloft::testing {
namespace {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Maps a type name to its numeric code; unknown names give 0.
uint16_t typeCode(const std::string& type) {
  static const std::map<std::string, uint16_t> codes = {{"A", 1},   {"NS", 2},  {"CNAME", 5},
                                                        {"MX", 15}, {"TXT", 16}, {"AAAA", 28}};
  auto it = codes.find(type);
  return it == codes.end() ? 0 : it->second;
}

// Writes in network byte order: put16(0x1234) appends 0x12, then 0x34.
void put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value >> 16));
  put16(out, static_cast<uint16_t>(value & 0xFFFF));
}

// Example: "Mail.Example.test" becomes the length-prefixed labels 4 mail 7 example 4 test followed
// by a zero byte; an empty name gives only the zero byte.
std::string encodeName(const std::string& name) {
  std::string out;
  std::size_t start = 0;
  const std::string clean = lower(name);
  while (start < clean.size()) {
    std::size_t dot = clean.find('.', start);
    if (dot == std::string::npos) dot = clean.size();
    out += static_cast<char>(dot - start);
    out += clean.substr(start, dot - start);
    start = dot + 1;
  }
  out += '\0';
  return out;
}

std::string rdata(const LoopbackDnsServer::Record& record) {
  std::string out;
  if (record.type == "A") {
    in_addr address{};
    inet_pton(AF_INET, record.value.c_str(), &address);
    out.assign(reinterpret_cast<const char*>(&address), 4);
  } else if (record.type == "AAAA") {
    in6_addr address{};
    inet_pton(AF_INET6, record.value.c_str(), &address);
    out.assign(reinterpret_cast<const char*>(&address), 16);
  } else if (record.type == "CNAME" || record.type == "NS") {
    out = encodeName(record.value);
  } else if (record.type == "MX") {
    // Example: "10 mail.example.test" gives preference 10 as two bytes, then the encoded exchange
    // name.
    const auto space = record.value.find(' ');
    put16(out, static_cast<uint16_t>(std::stoi(record.value.substr(0, space))));
    out += encodeName(record.value.substr(space + 1));
  } else if (record.type == "TXT") {
    std::size_t start = 0;
    // A do-while loop, so empty text still gives one zero-length string. Example: 600 bytes become
    // strings of 255, 255 and 90 bytes.
    do {
      const std::string piece = record.value.substr(start, 255);
      out += static_cast<char>(piece.size());
      out += piece;
      start += 255;
    } while (start < record.value.size());
  }
  return out;
}

}  // namespace

LoopbackDnsServer::LoopbackDnsServer() {
  // The zeroed address leaves port 0, so bind picks a free port, which getsockname reads back
  // below.
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("LoopbackDnsServer: cannot bind");
  }
  socklen_t length = sizeof address;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts only after the socket and the stop pipe exist.
  thread_ = std::thread([this] { serve(); });
}

LoopbackDnsServer::~LoopbackDnsServer() {
  // The byte is never read, so the pipe stays readable and serve's poll returns at once.
  [[maybe_unused]] auto written = ::write(stopPipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  ::close(socket_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void LoopbackDnsServer::add(Record record) {
  std::lock_guard guard(mutex_);
  record.name = lower(record.name);
  records_.push_back(std::move(record));
}

void LoopbackDnsServer::failWith(const std::string& name, int responseCode) {
  std::lock_guard guard(mutex_);
  failures_[lower(name)] = responseCode;
}

void LoopbackDnsServer::serve() {
  while (true) {
    // The stop pipe is checked before the socket is read, so a query still queued at shutdown is
    // dropped.
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    char buffer[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t size = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                    reinterpret_cast<sockaddr*>(&from), &length);
    // Datagrams shorter than the 12-byte header are ignored and not counted.
    if (size < 12) continue;
    ++questions_;
    // Silent mode still counts questions, so a test can see that a query arrived.
    if (silent_) continue;
    const std::string reply = answer(std::string(buffer, static_cast<std::size_t>(size)));
    if (reply.empty()) continue;
    ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
  }
}

// An empty result means the question was malformed, and serve then sends nothing.
std::string LoopbackDnsServer::answer(const std::string& query) {
  // Question: labels from offset 12, then type and class.
  std::size_t offset = 12;
  std::string name;
  while (offset < query.size() && query[offset] != 0) {
    const auto size = static_cast<unsigned char>(query[offset]);
    if (!name.empty()) name += '.';
    name += query.substr(offset + 1, size);
    offset += size + 1u;
  }
  // offset is at the name's zero byte. The byte itself, two type bytes and two class bytes must
  // fit, so the question copied below runs through the class field.
  if (offset + 5 > query.size()) return {};
  const std::string question = query.substr(12, offset + 5 - 12);
  const uint16_t qtype = static_cast<uint16_t>(
      (static_cast<unsigned char>(query[offset + 1]) << 8) |
      static_cast<unsigned char>(query[offset + 2]));
  name = lower(name);

  std::lock_guard guard(mutex_);
  int code = 0;
  std::vector<Record> answers;
  // A configured failure code overrides any records and sends no answers.
  if (auto failure = failures_.find(name); failure != failures_.end()) {
    code = failure->second;
  } else {
    bool known = false;
    const Record* alias = nullptr;
    for (const auto& record : records_) {
      if (record.name != name) continue;
      known = true;
      // Every record of the queried type is answered; for CNAME, the last one seen is kept.
      if (typeCode(record.type) == qtype) answers.push_back(record);
      if (record.type == "CNAME") alias = &record;
    }
    // One CNAME is followed only when there is no direct answer: the CNAME record, then the
    // target's records of the queried type.
    if (answers.empty() && alias != nullptr) {
      answers.push_back(*alias);
      const std::string target = lower(alias->value);
      for (const auto& record : records_) {
        if (record.name == target && typeCode(record.type) == qtype) answers.push_back(record);
      }
    }
    // A known name with no record of the type gets code 0 and no answers.
    if (!known) code = 3;  // NXDOMAIN
  }

  std::string reply;
  reply += query.substr(0, 2);                       // id
  // 0x84 sets QR and AA; bit 0 of the query's third byte is RD and is echoed back.
  reply += static_cast<char>(0x84 | (query[2] & 0x01));  // QR, AA, RD copied
  // RA plus the code in the low bits: NXDOMAIN gives 0x83.
  reply += static_cast<char>(0x80 | code);           // RA, response code
  // One question, the answer count, and no authority or additional records.
  put16(reply, 1);
  put16(reply, static_cast<uint16_t>(answers.size()));
  put16(reply, 0);
  put16(reply, 0);
  reply += question;
  for (const auto& record : answers) {
    // Owner names are written uncompressed, with class 1 (IN).
    reply += encodeName(record.name);
    put16(reply, typeCode(record.type));
    put16(reply, 1);
    put32(reply, record.ttl);
    const std::string data = rdata(record);
    put16(reply, static_cast<uint16_t>(data.size()));
    reply += data;
  }
  return reply;
}

}  // namespace benchloft::testing
