#pragma once

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Fakes.h"
#include "support/TestCertificates.h"

namespace benchloft::testing {

// Real openssl s_server processes on loopback, each with its own certificate made for the test.
struct TLSServers {
  TempDir dir;
  std::vector<std::unique_ptr<ChildProcess>> servers;

  // The port the new server listens on, or 0 when it did not start.
  int serve(const TestCertificate& leaf) {
    const auto index = std::to_string(servers.size());
    const auto cert = dir.path() / ("leaf" + index + ".pem");
    const auto key = dir.path() / ("leaf" + index + ".key");
    TestCertificate::write(cert, {leaf.certificatePem});
    TestCertificate::write(key, {leaf.keyPem});
    servers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openssl", "s_server", "-www", "-accept", "127.0.0.1:0",
                                 "-cert", cert.string(), "-key", key.string()}));
    auto output = servers.back()->waitForOutput("ACCEPT 127.0.0.1:");
    if (!output) return 0;
    std::smatch match;
    std::regex_search(*output, match, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
    return std::stoi(match[1].str());
  }
};

}  // namespace benchloft::testing
