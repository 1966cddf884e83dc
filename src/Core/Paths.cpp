#include "Core/Paths.h"

#include <algorithm>

namespace benchloft {

std::string withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string parentFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return "/";
  return withoutTrailingSlashes(path.substr(0, slash));
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::vector<std::string>> componentsAfter(std::string_view marker,
                                                        std::string_view path) {
  const auto at = path.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  std::string_view rest = path.substr(at + marker.size());
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto piece = rest.substr(0, slash);
    if (!piece.empty()) components.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return components;
}

std::string firstComponentAfter(std::string_view path, std::string_view prefix) {
  const auto rest = path.substr(std::min(prefix.size(), path.size()));
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace benchloft
