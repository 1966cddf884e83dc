/*
 * Holds the fixed list of tools the inventory knows and answers lookups on it by id, by executable
 * name and by position. Every lookup walks all() from the first row, so the earliest matching row
 * wins. The pointers handed out point into one static vector that is built once and lives for the
 * rest of the program.
 */
#include "Inventory/ToolCatalog.h"

#include <algorithm>

namespace benchloft::ToolCatalog {

namespace {

// Each row gives the id, display name, kind, the executable names to look for in order, the
// version arguments and a one-line summary. Most rows ask with --version, but the go row passes
// the bare word version and the java row a single-dash flag. The command is built from these
// arguments exactly as given.
std::vector<ToolDefinition> makeCatalog() {
  using K = ToolKind;
  // The order matters: installations, tool lists and reports follow it.
  return {
      {"node", "Node.js", K::runtime, {"node"}, {"--version"}, "JavaScript runtime"},
      {"php", "PHP", K::runtime, {"php"}, {"--version"}, "PHP runtime"},
      {"python", "Python", K::runtime, {"python3", "python"}, {"--version"}, "Python interpreter"},
      {"git", "Git", K::cli, {"git"}, {"--version"}, "Version control"},
      {"brew", "Homebrew", K::manager, {"brew"}, {"--version"}, "Package manager for macOS"},
      {"npm", "npm", K::manager, {"npm"}, {"--version"}, "Node package manager"},
      {"pip", "pip", K::manager, {"pip3", "pip"}, {"--version"}, "Python package installer"},
      {"uv", "uv", K::manager, {"uv"}, {"--version"}, "Python package and project manager"},
      {"mise", "mise", K::manager, {"mise"}, {"--version"}, "Polyglot runtime manager"},
      {"pyenv", "pyenv", K::manager, {"pyenv"}, {"--version"}, "Python version manager"},
      {"composer", "Composer", K::manager, {"composer"}, {"--version"}, "PHP dependency manager"},
      {"claude",
       "Claude Code",
       K::aiCLI,
       {"claude"},
       {"--version"},
       "Anthropic's coding agent CLI"},
      {"codex", "Codex", K::aiCLI, {"codex"}, {"--version"}, "OpenAI's coding agent CLI"},
      {"antigravity",
       "Antigravity",
       K::aiCLI,
       {"agy", "antigravity"},
       {"--version"},
       "Google's agentic development tool"},
      {"gh", "GitHub CLI", K::cli, {"gh"}, {"--version"}, "GitHub from the command line"},
      {"pnpm", "pnpm", K::manager, {"pnpm"}, {"--version"}, "Fast Node package manager"},
      {"yarn", "Yarn", K::manager, {"yarn"}, {"--version"}, "Node package manager"},
      {"bun", "Bun", K::runtime, {"bun"}, {"--version"}, "JavaScript runtime and toolkit"},
      {"deno", "Deno", K::runtime, {"deno"}, {"--version"}, "JavaScript and TypeScript runtime"},
      {"ruby", "Ruby", K::runtime, {"ruby"}, {"--version"}, "Ruby interpreter"},
      {"rbenv", "rbenv", K::manager, {"rbenv"}, {"--version"}, "Ruby version manager"},
      {"gem", "RubyGems", K::manager, {"gem"}, {"--version"}, "Ruby package manager"},
      {"bundler",
       "Bundler",
       K::manager,
       {"bundle"},
       {"--version"},
       "Ruby dependency manager for projects"},
      {"pipx",
       "pipx",
       K::manager,
       {"pipx"},
       {"--version"},
       "Installs Python command-line tools in their own environments"},
      {"cargo",
       "Cargo",
       K::manager,
       {"cargo"},
       {"--version"},
       "Rust package manager and build tool"},
      {"rustup", "rustup", K::manager, {"rustup"}, {"--version"}, "Rust toolchain installer"},
      {"go", "Go", K::runtime, {"go"}, {"version"}, "Go toolchain"},
      {"rust", "Rust", K::runtime, {"rustc"}, {"--version"}, "Rust compiler"},
      {"java", "Java", K::runtime, {"java"}, {"-version"}, "Java runtime"},
      {"docker", "Docker", K::cli, {"docker"}, {"--version"}, "Container CLI"},
  };
}

}  // namespace

const std::vector<ToolDefinition>& all() {
  // A function-local static is initialised once, thread-safely, on first use.
  static const std::vector<ToolDefinition> catalog = makeCatalog();
  // Handing out a reference means no caller copies the thirty rows, and every lookup below reads
  // this same vector.
  return catalog;
}

const ToolDefinition* tool(std::string_view id) {
  for (const auto& row : all()) {
    if (row.id == id) return &row;
  }
  // An unknown id gives null, which callers must check before use.
  return nullptr;
}

const ToolDefinition* toolForExecutable(std::string_view executableName) {
  for (const auto& row : all()) {
    // Executable names differ from ids: the bundler row answers "bundle" and the rust row answers
    // "rustc". Both "python" and "python3" find the python row.
    if (std::find(row.executables.begin(), row.executables.end(), executableName) !=
        row.executables.end())
      return &row;
  }
  return nullptr;
}

std::optional<std::size_t> position(std::string_view id) {
  const auto& rows = all();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Positions are zero-based and follow catalog order: "node" gives 0 and "php" gives 1.
    if (rows[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace benchloft::ToolCatalog
