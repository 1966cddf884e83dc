#include "Managers/ProjectFiles.h"

#include <cstddef>
#include <vector>

#include "Core/Regex.h"
#include "Core/Text.h"

namespace benchloft::ProjectFiles {

namespace {

std::string_view trimSet(std::string_view text, std::string_view set) {
  const auto first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

std::string withoutSpaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  forEachLine(text, [&](std::string_view line) {
    result.push_back(line);
    return true;
  });
  return result;
}

std::string unquote(std::string_view text) {
  static const Regex quoted(R"(^["']([^"']*)["'])");
  const std::string_view trimmed = trimSpacesAndTabs(text);
  if (const auto match = quoted.search(trimmed)) {
    return std::string(trimSet(match->group(0), "\"'"));
  }
  return std::string(trimmed);
}

std::map<std::string, std::string> tomlTable(std::string_view text, std::string_view table) {
  const std::string header = "[" + std::string(table) + "]";
  std::map<std::string, std::string> entries;
  bool inside = false;
  forEachLine(text, [&](std::string_view raw) {
    const std::string_view line = trimSpacesAndTabs(raw);
    if (line.starts_with('[')) {
      inside = withoutSpaces(line) == header;
      return true;
    }
    if (!inside || line.starts_with('#')) return true;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    // Tabs go with the spaces: a key aligned with a tab is still the same key.
    const std::string_view key = trimSet(line.substr(0, equals), " \t\"'");
    std::string_view rest = trimSpacesAndTabs(line.substr(equals + 1));
    if (!rest.starts_with('"') && !rest.starts_with('\'')) {
      rest = rest.substr(0, rest.find('#'));
    }
    entries[std::string(key)] = std::string(trimSpacesAndTabs(rest));
    return true;
  });
  return entries;
}

std::string normalizedMiseTool(std::string_view name) {
  std::string lowered = asciiLowercased(name);
  if (lowered == "nodejs") return "node";
  if (lowered == "python3") return "python";
  return lowered;
}

std::map<std::string, std::string> parseMiseTools(std::string_view text) {
  static const Regex versionMember(R"(version\s*=\s*["'][^"']+["'])");
  std::map<std::string, std::string> tools;
  for (const auto& [key, raw] : tomlTable(text, "tools")) {
    std::string value = raw;
    if (value.starts_with('[')) {
      std::string first;
      for (const auto& piece : splitAt(std::string_view(value).substr(1), ',')) {
        if (!piece.empty()) {
          first = piece;
          break;
        }
      }
      value = first;
    } else if (value.starts_with('{')) {
      if (const auto match = versionMember.search(value)) {
        const auto pieces = splitAt(match->group(0), '=');
        value = pieces.back();
      }
    }
    value = unquote(trimSet(value, " ]"));
    if (!value.empty()) tools[normalizedMiseTool(key)] = value;
  }
  return tools;
}

}  // namespace benchloft::ProjectFiles
