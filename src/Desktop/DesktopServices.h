#pragma once

#include <string>
#include <vector>

namespace benchloft {

// An application that can open a file: one desktop entry.
struct DesktopApplication {
  std::string id;    // the entry's file name ("org.kde.kate.desktop")
  std::string name;  // its Name
  std::string desktopFile;
  bool operator==(const DesktopApplication&) const = default;
};

// What the screens ask of the desktop. Links come from package registries and files from
// servers, so none of these runs a shell or hands an executable to a default handler.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Opens an http or https address in the browser; any other scheme is refused (false).
  virtual bool openURL(const std::string& url) = 0;
  // Shows a file in its folder in the file manager, or opens a folder; never opens a file.
  virtual bool reveal(const std::string& path) = 0;
  // The applications that declare they open this file's type, the default first, at most
  // `limit`.
  [[nodiscard]] virtual std::vector<DesktopApplication> applicationsFor(const std::string& path,
                                                                        std::size_t limit) = 0;
  // Starts the application with the file as its argument.
  virtual bool openWith(const DesktopApplication& application, const std::string& path) = 0;
};

// http and https only: what `openURL` accepts.
[[nodiscard]] bool isWebLink(const std::string& url);

// The argument vector of a desktop entry's Exec line for one file: field codes %f %F %u %U
// become the file, %% a percent sign, the rest are dropped; quoting as the entry format says.
// Empty when the line cannot be read.
[[nodiscard]] std::vector<std::string> execArguments(const std::string& exec,
                                                     const std::string& file);

// The Linux desktop: freedesktop file manager interface, XDG desktop entries and mime lists.
class XdgDesktopServices final : public DesktopServices {
 public:
  bool openURL(const std::string& url) override;
  bool reveal(const std::string& path) override;
  [[nodiscard]] std::vector<DesktopApplication> applicationsFor(const std::string& path,
                                                                std::size_t limit) override;
  bool openWith(const DesktopApplication& application, const std::string& path) override;
};

}  // namespace benchloft
