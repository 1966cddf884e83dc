// Executable headers (Mach-O thin and universal, ELF, "#!" lines): whatever the first bytes
// hold, the reader names a known kind, never reads past them, and gives architectures only for
// machine code. The bytes go in directly and, every time, through a file as a scan reads them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "FuzzSupport.h"
#include "Inventory/BinaryInfo.h"

using namespace benchloft;
namespace fs = std::filesystem;

namespace {

struct TempFile {
  fs::path path;
  TempFile() {
    std::string templ = (fs::temp_directory_path() / "benchloft-fuzz-XXXXXX").string();
    path = fs::path(::mkdtemp(templ.data())) / "program";
  }
  ~TempFile() {
    std::error_code ignored;
    fs::remove_all(path.parent_path(), ignored);
  }
};

void check(const BinaryInfo::Info& info, std::string_view input) {
  static const std::set<std::string, std::less<>> kinds{"Mach-O", "Mach-O universal", "ELF",
                                                        "script", "unknown"};
  fuzz::require(kinds.contains(info.kind), "a known kind", info.kind);
  const bool machineCode = info.kind.starts_with("Mach-O") || info.kind == "ELF";
  fuzz::require(machineCode || info.architectures.empty(), "architectures only for machine code",
                input);
  fuzz::require(info.kind != "ELF" || info.architectures.size() == 1, "an ELF file names one",
                input);
  fuzz::require(info.architectures.size() <= BinaryInfo::kMaxUniversalEntries,
                "at most the entries read", input);
  fuzz::require(info.interpreter.has_value() == (info.kind == "script"),
                "an interpreter only for scripts", input);
  if (info.interpreter) {
    fuzz::require(info.interpreter->find('\n') == std::string::npos, "one line", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TempFile file;
  const auto bytes = fuzz::asText(data, size);
  // libFuzzer's buffer is exactly `size` long, so a read past the header is caught here.
  const auto direct = BinaryInfo::inspectHead(bytes);
  check(direct, bytes);

  std::ofstream(file.path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto read = BinaryInfo::inspect(file.path);
  fuzz::require(read == direct, "the file reads as its bytes", bytes);
  return 0;
}
