#include "QuickTools/HostInput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace benchloft {
namespace {

struct NormalizeCase {
  std::string input;
  std::optional<std::string> expected;  // nothing: refused
};

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, GivesTheNormalFormOrRefuses) {
  const auto& [input, expected] = GetParam();
  EXPECT_EQ(HostInput::normalize(input), expected) << "input: " << input;
}

const std::string label63(63, 'a');
const std::string label64(64, 'a');
// 4 labels of 63 characters with 3 dots = 255; trim to exactly 253 and 254 bytes.
const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
const std::string name254 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b');

INSTANTIATE_TEST_SUITE_P(
    Forms, NormalizeTest,
    ::testing::Values(
        // Blank and names.
        NormalizeCase{"", std::nullopt}, NormalizeCase{" \n\t \r\n", std::nullopt},
        NormalizeCase{"  Example.COM. \n", "example.com"},
        NormalizeCase{"example.com..", std::nullopt}, NormalizeCase{"localhost", "localhost"},
        NormalizeCase{"a..b", std::nullopt}, NormalizeCase{".example.com", std::nullopt},
        // IPv6, bare and bracketed.
        NormalizeCase{"::1", "::1"}, NormalizeCase{"FE80::1", "fe80::1"},
        NormalizeCase{"[::1]:8443", "::1"}, NormalizeCase{"[::1]", "::1"},
        NormalizeCase{"https://[2001:DB8::1]:443/x", "2001:db8::1"},
        NormalizeCase{"[::1", std::nullopt}, NormalizeCase{"[fe80::1%25en0]", std::nullopt},
        // IPv4 and ports.
        NormalizeCase{"127.0.0.1:0", "127.0.0.1"}, NormalizeCase{"1.2.3.4", "1.2.3.4"},
        NormalizeCase{"1.2.3.256", std::nullopt}, NormalizeCase{"01.2.3.4", std::nullopt},
        NormalizeCase{"1.2.3.4.5", "1.2.3.4.5"}, NormalizeCase{"127.0.0.1.", "127.0.0.1"},
        NormalizeCase{"example.com:abc", std::nullopt},
        // Address spellings the resolver reads as IPv4 come back dotted, never as names.
        NormalizeCase{"2130706433", "127.0.0.1"}, NormalizeCase{"127.1", "127.0.0.1"},
        NormalizeCase{"0x7f.0.0.1", "127.0.0.1"}, NormalizeCase{"0x7F000001", "127.0.0.1"},
        NormalizeCase{"1.2.3", "1.2.0.3"}, NormalizeCase{"017700000001", "127.0.0.1"},
        NormalizeCase{"4294967296", "4294967296"},
        // Labels.
        NormalizeCase{"-example.com", std::nullopt}, NormalizeCase{"example-.com", std::nullopt},
        NormalizeCase{"my_host.com", std::nullopt}, NormalizeCase{"bücher.de", std::nullopt},
        NormalizeCase{"xn--bcher-kva.de", "xn--bcher-kva.de"},
        NormalizeCase{"-c", std::nullopt}, NormalizeCase{"--help", std::nullopt},
        NormalizeCase{"@127.0.0.1", std::nullopt}, NormalizeCase{"+short", std::nullopt},
        NormalizeCase{label63 + ".com", label63 + ".com"},
        NormalizeCase{label64 + ".com", std::nullopt}, NormalizeCase{name253, name253},
        NormalizeCase{name253 + ".", name253}, NormalizeCase{name254, std::nullopt},
        // URLs.
        NormalizeCase{"https://Example.com/path?q=1#top", "example.com"},
        NormalizeCase{"HTTP://example.com", "example.com"},
        NormalizeCase{"HTTPS://example.com:8443", "example.com"},
        NormalizeCase{"ftp://example.com", std::nullopt},
        NormalizeCase{"https://user@example.com", std::nullopt},
        NormalizeCase{"https://user:secret@example.com", std::nullopt},
        NormalizeCase{"user:secret@example.com", std::nullopt},
        NormalizeCase{"user@example.com", std::nullopt},
        NormalizeCase{"example.com/?next=https://other.test", std::nullopt},
        NormalizeCase{"https://", std::nullopt}, NormalizeCase{"https:///path", std::nullopt},
        NormalizeCase{"https://exa%6Dple.com", "example.com"},
        NormalizeCase{"https://exa%zzple.com", std::nullopt},
        // Backslashes and control characters, also inside a path.
        NormalizeCase{"example.com\\evil", std::nullopt},
        NormalizeCase{"exam\tple.com", std::nullopt},
        NormalizeCase{"https://example.com/a\x01" "b", std::nullopt},
        NormalizeCase{"example.com\xE2\x80\x8B", std::nullopt},  // zero-width space (Cf)
        NormalizeCase{"example.com\xFF", std::nullopt},          // not UTF-8
        NormalizeCase{"exa mple.com", std::nullopt}));

struct EndpointCase {
  std::string input;
  std::optional<Endpoint> expected;
};

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointTest, GivesHostAndPortOrRefuses) {
  const auto& [input, expected] = GetParam();
  EXPECT_EQ(HostInput::endpoint(input), expected) << "input: " << input;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EndpointTest,
    ::testing::Values(EndpointCase{"::1", Endpoint{"::1", std::nullopt}},
                      EndpointCase{"FE80::1", Endpoint{"fe80::1", std::nullopt}},
                      EndpointCase{"[::1]:8443", Endpoint{"::1", 8443}},
                      EndpointCase{"[::1]", Endpoint{"::1", std::nullopt}},
                      EndpointCase{"127.0.0.1:0", std::nullopt},
                      EndpointCase{"127.0.0.1:65535", Endpoint{"127.0.0.1", 65535}},
                      EndpointCase{"127.0.0.1:65536", std::nullopt},
                      EndpointCase{"127.0.0.1:99999999999999999999", std::nullopt},
                      EndpointCase{"example.com:", Endpoint{"example.com", std::nullopt}},
                      EndpointCase{"example.com:0443", Endpoint{"example.com", 443}},
                      EndpointCase{"https://Example.com:8443/x", Endpoint{"example.com", 8443}},
                      EndpointCase{" localhost:3000 ", Endpoint{"localhost", 3000}},
                      EndpointCase{"127.1:22", Endpoint{"127.0.0.1", 22}},
                      EndpointCase{"bad_host:80", std::nullopt}));

TEST(EndpointTest, TellsAddressesFromNames) {
  EXPECT_TRUE((Endpoint{"1.2.3.4", std::nullopt}.isIPAddress()));
  EXPECT_TRUE((Endpoint{"::1", std::nullopt}.isIPAddress()));
  EXPECT_FALSE((Endpoint{"1.2.3.4.5", std::nullopt}.isIPAddress()));
  EXPECT_FALSE((Endpoint{"example.com", std::nullopt}.isIPAddress()));
  EXPECT_NE((Endpoint{"a", std::nullopt}), (Endpoint{"a", 1}));
}

}  // namespace
}  // namespace benchloft
