#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Inventory/Models.h"
#include "QuickTools/HostInput.h"

namespace benchloft {

// What a short typed question asks: a host, a port, "my ip", a tool, a pasted JSON text.
struct QuickIntent {
  struct PublicIP {
    bool operator==(const PublicIP&) const = default;
  };
  struct Port {
    int number = 0;  // 1...65535
    bool operator==(const Port&) const = default;
  };
  struct Ports {
    bool operator==(const Ports&) const = default;
  };

  // What a host question wants to know.
  struct HostFocus {
    enum class Kind { overview, dns, tls, ping };
    Kind kind = Kind::overview;
    std::string recordType;  // for dns: "A", "AAAA", "CNAME", "MX", "TXT" or "NS"
    bool operator==(const HostFocus&) const = default;
  };
  struct Host {
    Endpoint endpoint;
    HostFocus focus;
    std::string input;  // the text the host came from, handed on to the Quick Tools tab
    bool operator==(const Host&) const = default;
  };
  struct JSONText {
    std::string text;
    bool operator==(const JSONText&) const = default;
  };
  struct Tool {
    std::string toolID;
    bool operator==(const Tool&) const = default;
  };

  using Value = std::variant<PublicIP, Port, Ports, Host, JSONText, Tool>;
  Value value;

  bool operator==(const QuickIntent&) const = default;

  // Runs the recognisers in their fixed order; the first that accepts decides. Pure.
  [[nodiscard]] static std::optional<QuickIntent> parse(std::string_view text,
                                                        const InventorySnapshot* snapshot);

  // Whether `currentText` still asks this question: an answer that arrives after the user
  // changed the question is dropped.
  [[nodiscard]] bool stillAskedBy(std::string_view currentText,
                                  const InventorySnapshot* snapshot) const {
    return parse(currentText, snapshot) == *this;
  }

  // The hint under the field for the questions answered only on Return; empty for the others.
  // `publicAddressProvider` is the display name of the public-address service.
  [[nodiscard]] std::string disclosure(std::string_view publicAddressProvider) const;
};

}  // namespace benchloft
