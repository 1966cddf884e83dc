/*
 * Checks QuickIntent::parse, which maps free text to one intent kind (JSON text, public IP,
 * listening ports, a host with a focus, a port, or a tool) or to no intent at all. It also checks
 * disclosure, the sentence shown before an intent touches the network. Tool recognition needs an
 * inventory snapshot, so tests pass one built from a single Node.js installation. The hostile-text
 * test needs only that parsing returns without crashing and never yields a host that begins with
 * '-'.
 */
#include <gtest/gtest.h>

#include <string>

#include "QuickTools/QuickIntent.h"

namespace benchloft {
namespace {

using Focus = QuickIntent::HostFocus;

// One installation is enough for "node" to be recognised as a tool; with no snapshot it is not.
InventorySnapshot nodeSnapshot() {
  InventorySnapshot snapshot;
  Installation node;
  node.toolID = "node";
  node.toolName = "Node.js";
  node.executableName = "node";
  node.id = "node|/usr/local/bin/node";
  snapshot.installations.push_back(node);
  return snapshot;
}

// Builds the expected Host intent. The endpoint holds the normalised host while input keeps the
// text as typed, e.g. "example.org" and "Example.ORG".
QuickIntent host(std::string h, std::optional<int> port, Focus::Kind kind, std::string type,
                 std::string input) {
  return QuickIntent{QuickIntent::Host{Endpoint{std::move(h), port}, Focus{kind, std::move(type)},
                                       std::move(input)}};
}

// Each text with the intent it must give. Blank text gives nothing, and a leading bracket or brace
// means JSON even when unbalanced. Fixed IP phrases are recognised, but with extra words they are
// not. A record-type word selects DNS of that type, "dns" alone means A, and "cert" selects TLS.
// An unknown verb such as whois gives nothing. A bare address or host:port means overview. Numbers
// mean ports, though 0, 70000 and 7 are refused. "devbox:3000" becomes a bare port while
// "example.org:8443" stays a host.
TEST(QuickIntent, RecognisersInTheirOrder) {
  const auto snapshot = nodeSnapshot();
  struct Case {
    std::string text;
    std::optional<QuickIntent> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   \n", std::nullopt},
      {"[1, 2]", QuickIntent{QuickIntent::JSONText{"[1, 2]"}}},
      {"  {\"a\": 1", QuickIntent{QuickIntent::JSONText{"{\"a\": 1"}}},
      {"IP", QuickIntent{QuickIntent::PublicIP{}}},
      {"my ip", QuickIntent{QuickIntent::PublicIP{}}},
      {"What's my public IP?", QuickIntent{QuickIntent::PublicIP{}}},
      {"what is my ip address", QuickIntent{QuickIntent::PublicIP{}}},
      {"local ip", QuickIntent{QuickIntent::PublicIP{}}},
      {"myip", QuickIntent{QuickIntent::PublicIP{}}},
      {"my ip please", std::nullopt},
      {"Listening Ports", QuickIntent{QuickIntent::Ports{}}},
      {"ports list", std::nullopt},
      {"mx 192.0.2.10", host("192.0.2.10", std::nullopt, Focus::Kind::dns, "MX", "192.0.2.10")},
      {"dns 192.0.2.10", host("192.0.2.10", std::nullopt, Focus::Kind::dns, "A", "192.0.2.10")},
      {"cert 192.0.2.10", host("192.0.2.10", std::nullopt, Focus::Kind::tls, "", "192.0.2.10")},
      {"ping ::1", host("::1", std::nullopt, Focus::Kind::ping, "", "::1")},
      {"TXT Example.ORG",
       host("example.org", std::nullopt, Focus::Kind::dns, "TXT", "Example.ORG")},
      {"whois 192.0.2.10", std::nullopt},
      {"192.0.2.10", host("192.0.2.10", std::nullopt, Focus::Kind::overview, "", "192.0.2.10")},
      {"::1", host("::1", std::nullopt, Focus::Kind::overview, "", "::1")},
      {"example.org:8443",
       host("example.org", 8443, Focus::Kind::overview, "", "example.org:8443")},
      {"localhost", std::nullopt},
      {"8080", QuickIntent{QuickIntent::Port{8080}}},
      {"port 8080", QuickIntent{QuickIntent::Port{8080}}},
      {":3000", QuickIntent{QuickIntent::Port{3000}}},
      {"devbox:3000", QuickIntent{QuickIntent::Port{3000}}},
      {"0", std::nullopt},
      {"port 70000", std::nullopt},
      {"7", std::nullopt},
      {"node", QuickIntent{QuickIntent::Tool{"node"}}},
      {"Which node?", QuickIntent{QuickIntent::Tool{"node"}}},
      {"node -v", QuickIntent{QuickIntent::Tool{"node"}}},
      {"what version of node", QuickIntent{QuickIntent::Tool{"node"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuickIntent::parse(c.text, &snapshot), c.expected) << c.text;
  }
  // Without a snapshot there is no list of known tools, so the same text that matched above now
  // matches nothing.
  EXPECT_EQ(QuickIntent::parse("node", nullptr), std::nullopt);
}

// Long runs, control and terminal bytes, blanks, right-to-left text, option-like words and a 10 MB
// JSON-looking text. None may crash, and a host beginning with '-' would later read as a
// command-line option to dig or ping.
TEST(QuickIntent, HostileTextNeverCrashesAndNeverBecomesAnOption) {
  const auto snapshot = nodeSnapshot();
  const std::string hostile[] = {
      std::string(50'000, 'a'),
      std::string("\x01\x02\x1b[2J", 6),
      "          ",
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d",  // right-to-left
      "ping -oProxyCommand=x.y",
      "dns --help.example",
      "[" + std::string(10'000'000, ' ') + "]",
  };
  for (const auto& text : hostile) {
    const auto intent = QuickIntent::parse(text, &snapshot);
    if (intent) {
      if (const auto* h = std::get_if<QuickIntent::Host>(&intent->value)) {
        EXPECT_NE(h->endpoint.host.front(), '-') << text.substr(0, 40);
      }
    }
  }
}

// An address overview pings and a name overview looks up DNS and the certificate. The provider
// name passed in is inserted into the public IP sentence, and intents answered without the network
// (ports, JSON, tools) get an empty disclosure.
TEST(QuickIntent, Disclosure) {
  struct Case {
    QuickIntent intent;
    std::string text;
  };
  const Case cases[] = {
      {host("192.0.2.10", std::nullopt, Focus::Kind::overview, "", "x"),
       "Press ↩ to ping 192.0.2.10"},
      {host("example.org", std::nullopt, Focus::Kind::overview, "", "x"),
       "Press ↩ to look up DNS and the certificate of example.org"},
      {host("example.org", std::nullopt, Focus::Kind::tls, "", "x"),
       "Press ↩ to connect to example.org and read its certificate"},
      {host("example.org", std::nullopt, Focus::Kind::ping, "", "x"),
       "Press ↩ to ping example.org"},
      {host("example.org", std::nullopt, Focus::Kind::dns, "MX", "x"),
       "Press ↩ to look up MX records of example.org"},
      {QuickIntent{QuickIntent::PublicIP{}}, "Press ↩ to ask ipify for your public IP"},
      {QuickIntent{QuickIntent::Port{80}}, ""},
      {QuickIntent{QuickIntent::Ports{}}, ""},
      {QuickIntent{QuickIntent::JSONText{"{}"}}, ""},
      {QuickIntent{QuickIntent::Tool{"node"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.intent.disclosure("ipify"), c.text);
}

}  // namespace
}  // namespace benchloft
