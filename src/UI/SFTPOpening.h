#pragma once

#include <string>
#include <vector>

namespace benchloft {

// What the remote-files model needs of the desktop to open a working copy in an application.
// Applications are named by their desktop entry files. Implementations start programs with an
// argument vector, never through a shell.
class SFTPOpening {
 public:
  virtual ~SFTPOpening() = default;

  // Opens the file with the desktop's default application for it; false when the desktop has
  // none for it or could not start it.
  virtual bool openDefault(const std::string& path) = 0;
  // Opens the file with the given application; nothing is reported back.
  virtual void openWith(const std::string& path, const std::string& application) = 0;
  // The applications that open a content type (a MIME type), in the desktop's order.
  [[nodiscard]] virtual std::vector<std::string> applications(const std::string& mimeType) = 0;
};

}  // namespace benchloft
