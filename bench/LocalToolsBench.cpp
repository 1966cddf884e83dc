// Local tools against the standard programs that do the same job on the same file:
//
// 1. Formatting a 50 MB and a 200 MB JSON file (read + format, indented) against the streaming
//    formatter `json_reformat` (Debian yajl-tools; goal: at most 1.0x its time, and a peak
//    resident size of at most the input and the output together plus 10%), with `jq .` beside
//    them for reference; all read the same file and write to /dev/null. Our side is
//    JSONFormatRun, built beside this program: a program of its own, like json_reformat, that
//    loads none of the image libraries this one does.
// 2. Shrinking a 24-megapixel JPEG to 2,048 pixels wide against `vipsthumbnail` with the same
//    quality and stripping (goal: at most 1.5x the time and under 2x the peak memory).
//
// Each side runs in its own child process (this program re-runs itself for the image side), so
// times and peak memory are measured the same way; this process itself stays small, since a
// child's peak resident size starts from its parent's at the spawn (json_reformat's figure is that
// floor). Prints the figures and exits non-zero when a goal is missed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#include <vips/vips8>

#include "QuickTools/ImageShrinker.h"
#include "support/JSONRecords.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct Run {
  double seconds = -1;
  long peakKiB = 0;
  bool ok = false;
};

// Runs a program with stdout to `output` (and stdin from `input` when given); wall time and the
// child's peak resident size.
Run measure(const std::vector<std::string>& argv, const std::string& input = {},
            const std::string& output = "/dev/null") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  const auto start = SteadyClock::now();
  Run run;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

Run best(const std::vector<std::string>& argv, int rounds, const std::string& input = {}) {
  Run result;
  for (int i = 0; i < rounds; ++i) {
    Run run = measure(argv, input);
    if (!run.ok) return run;
    if (result.seconds < 0 || run.seconds < result.seconds) result.seconds = run.seconds;
    result.peakKiB = std::max(result.peakKiB, run.peakKiB);
    result.ok = true;
  }
  return result;
}

// A document of the usual kind: an array of records with nested objects and arrays.
void writeJSON(const fs::path& path, std::size_t targetBytes) {
  std::ofstream out(path, std::ios::binary);
  out << "[";
  std::size_t written = 1;
  for (int i = 0; written < targetBytes; ++i) {
    const std::string text = benchloft::bench::jsonRecord(i);
    out << text;
    written += text.size();
  }
  out << "]\n";
}

// A 6000 x 4000 photo-like JPEG: smooth gradients with some grain.
int writePhoto(const fs::path& path) {
  using vips::VImage;
  if (VIPS_INIT("LocalToolsBench") != 0) return 1;
  VImage xyz = VImage::xyz(6000, 4000);
  VImage red = xyz[0] * (255.0 / 6000);
  VImage green = xyz[1] * (255.0 / 4000);
  VImage blue = (xyz[0] + xyz[1]) * (255.0 / 10000);
  VImage grain = VImage::gaussnoise(6000, 4000, VImage::option()->set("sigma", 12.0));
  VImage photo = VImage::bandjoin({red + grain, green + grain, blue + grain})
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  photo.jpegsave(path.c_str(), VImage::option()->set("Q", 90));
  return 0;
}

int shrinkOnce(const char* file) {
  auto info = benchloft::ImageShrinker::inspect(file);
  if (!info) return 1;
  benchloft::ShrinkSettings settings;
  settings.pixels = 2048;
  settings.quality = 0.8;
  auto result = benchloft::ImageShrinker::shrink(*info, settings);
  if (!result || result->width != 2048) return 1;
  std::error_code ignored;
  fs::remove(result->output, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--shrink") return shrinkOnce(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--make-photo") return writePhoto(argv[2]);

  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path runner = self.parent_path() / "JSONFormatRun";
  const fs::path dir = fs::temp_directory_path() / ("localtools-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  bool ok = true;

  for (const std::size_t megabytes : {50u, 200u}) {
    const fs::path json = dir / "big.json";
    writeJSON(json, megabytes * 1000 * 1000);
    // The size of our output, from one untimed run into a file.
    const fs::path formatted = dir / "formatted.json";
    const bool wrote = measure({runner.string(), json.string()}, {}, formatted.string()).ok;
    const double outputMiB = wrote ? static_cast<double>(fs::file_size(formatted)) / 1048576 : 0;
    fs::remove(formatted);
    const double inputMiB = static_cast<double>(fs::file_size(json)) / 1048576;
    const Run reformat = best({"/usr/bin/json_reformat"}, 3, json.string());
    const Run jq = best({"/usr/bin/jq", ".", json.string()}, megabytes > 50 ? 1 : 3);
    const Run ours = best({runner.string(), json.string()}, 3);
    std::printf(
        "JSON, %.1f MB: json_reformat %.3f s (%.0f MiB peak), jq . %.3f s (%.0f MiB peak), "
        "JSONTool pretty %.3f s (%.0f MiB peak)\n",
        fs::file_size(json) / 1e6, reformat.seconds, reformat.peakKiB / 1024.0, jq.seconds,
        jq.peakKiB / 1024.0, ours.seconds, ours.peakKiB / 1024.0);
    if (!reformat.ok || !ours.ok || !wrote) {
      std::printf("  a run failed\n");
      ok = false;
    } else {
      const double ratio = ours.seconds / reformat.seconds;
      const double memoryGoal = (inputMiB + outputMiB) * 1.1;
      std::printf(
          "  time ratio %.2fx json_reformat (goal <= 1.0x), %.2fx jq; peak %.0f MiB for %.0f MiB "
          "in and %.0f MiB out (goal <= %.0f MiB)\n",
          ratio, jq.ok ? ours.seconds / jq.seconds : 0.0, ours.peakKiB / 1024.0, inputMiB,
          outputMiB, memoryGoal);
      if (ratio > 1.0 || ours.peakKiB / 1024.0 > memoryGoal) ok = false;
    }
    fs::remove(json);
  }

  // Made in a child: a child's peak-memory figure starts from its parent's at the spawn, so
  // this process stays small.
  const fs::path photo = dir / "photo.jpg";
  if (!measure({self.string(), "--make-photo", photo.string()}).ok) return 1;
  const fs::path thumbnail = dir / "thumb.jpg";
  const Run vt = best({"/usr/bin/vipsthumbnail", photo.string(), "--size", "2048x", "-o",
                       thumbnail.string() + "[Q=80,strip]"},
                      5);
  const Run shrink = best({self.string(), "--shrink", photo.string()}, 5);
  std::printf(
      "Shrink 6000x4000 JPEG (%.1f MB) to 2048 wide: vipsthumbnail %.3f s (%.1f MiB peak), "
      "ImageShrinker %.3f s (%.1f MiB peak)\n",
      fs::file_size(photo) / 1e6, vt.seconds, vt.peakKiB / 1024.0, shrink.seconds,
      shrink.peakKiB / 1024.0);
  if (!vt.ok || !shrink.ok) {
    std::printf("  a run failed\n");
    ok = false;
  } else {
    const double timeRatio = shrink.seconds / vt.seconds;
    const double memoryRatio = static_cast<double>(shrink.peakKiB) / vt.peakKiB;
    std::printf("  time ratio %.2fx (goal <= 1.5x), memory ratio %.2fx (goal < 2x)\n", timeRatio,
                memoryRatio);
    if (timeRatio > 1.5 || memoryRatio >= 2.0) ok = false;
  }

  fs::remove_all(dir);
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
