// The package readers over a fake home whose metadata files hold the input: crates list,
// rustup channel manifest, gemspec, Homebrew receipt, package.json, pipx metadata,
// Composer's installed.json; and the pure parsers of gemspecs and `go version -m` output.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "Inventory/PackageReader.h"

using namespace benchloft;
namespace fs = std::filesystem;

namespace {

struct FakeHome {
  fs::path root;
  FakeHome() {
    std::string templ = (fs::temp_directory_path() / "benchloft-fuzz-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    for (const char* folder : {"home/.cargo", "home/.rustup/toolchains/stable/lib/rustlib",
                               "ruby/lib/ruby/gems/3.3.0/specifications", "ruby/bin",
                               "brew/Cellar/git/2.45.0", "brew/lib/node_modules/typescript",
                               "home/.local/pipx/venvs/black", "home/.composer/vendor/composer"}) {
      fs::create_directories(root / folder);
    }
    std::ofstream(root / "ruby/bin/gem") << "#!/bin/sh\n";
    fs::permissions(root / "ruby/bin/gem", fs::perms::owner_all);
  }
  ~FakeHome() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void write(const char* relative, std::string_view text) const {
    std::ofstream(root / relative, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FakeHome fake;
  const auto text = fuzz::asText(data, size);
  (void)PackageReader::gemExecutables(text);
  (void)PackageReader::parseGoBinaries(text, "/home/u/go/bin");

  for (const char* file :
       {"home/.cargo/.crates.toml",
        "home/.rustup/toolchains/stable/lib/rustlib/"
        "multirust-channel-manifest.toml",
        "ruby/lib/ruby/gems/3.3.0/specifications/rake-13.2.1.gemspec",
        "brew/Cellar/git/2.45.0/INSTALL_RECEIPT.json",
        "brew/lib/node_modules/typescript/package.json",
        "home/.local/pipx/venvs/black/pipx_metadata.json", "home/.composer/composer.json",
        "home/.composer/vendor/composer/installed.json"}) {
    fake.write(file, text);
  }
  MachineLayout layout;
  layout.home = (fake.root / "home").string();
  layout.brewPrefixes = {(fake.root / "brew").string()};
  const PackageReader reader{layout, nullptr};
  (void)reader.cargoCrates();
  (void)reader.rustToolchains();
  (void)reader.gems((fake.root / "ruby").string(), true);
  (void)reader.brewPackages((fake.root / "brew").string());
  (void)reader.npmGlobals((fake.root / "brew").string());
  (void)reader.pipxPackages();
  (void)reader.composerGlobals();
  return 0;
}
