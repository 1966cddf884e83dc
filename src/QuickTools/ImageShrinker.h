#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuickTools/ToolFailure.h"

namespace benchloft {

// What the image shrinker produces.
struct ShrinkSettings {
  enum class Side { width, height, longest };
  enum class Format { keep, jpeg, png, heic };

  Side side = Side::width;
  std::int64_t pixels = 1600;  // limit for `side`; shrink accepts 16 to 20,000
  Format format = Format::keep;
  double quality = 0.8;  // lossy quality for JPEG and HEIC, used clamped to 0.05...1
  bool keepMetadata = false;
  std::optional<std::filesystem::path> directory;  // absent: beside each source file

  bool operator==(const ShrinkSettings&) const = default;
};

// Raw values are the titles shown to the user ("Width", "Same as original", …).
[[nodiscard]] std::string_view toString(ShrinkSettings::Side side);
[[nodiscard]] std::string_view toString(ShrinkSettings::Format format);
[[nodiscard]] std::optional<ShrinkSettings::Side> shrinkSideFromString(std::string_view text);
[[nodiscard]] std::optional<ShrinkSettings::Format> shrinkFormatFromString(std::string_view text);

// What inspecting one image file learns. `width` and `height` are as displayed (after the
// orientation tag is applied).
struct ImageInfo {
  std::filesystem::path url;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bytes = 0;  // 0 when the size cannot be read
  std::string typeIdentifier = "public.jpeg";
  bool hasAlpha = false;

  bool operator==(const ImageInfo&) const = default;
};

// One written copy; sizes are read back from the written file.
struct ShrinkResult {
  std::filesystem::path output;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bytes = 0;
  std::int64_t originalBytes = 0;

  bool operator==(const ShrinkResult&) const = default;
};

// Writes smaller copies of still images with libvips: decoded once at the reduced size
// (shrink-on-load where the format has it), turned upright exactly once, re-encoded as JPEG,
// PNG or HEIC. Never changes the source; never replaces an existing file. Stateless; every
// operation may run on any thread.
namespace ImageShrinker {

enum class OutputType { jpeg, png, heic };

[[nodiscard]] std::expected<ImageInfo, ToolFailure> inspect(const std::filesystem::path& file);
[[nodiscard]] std::pair<std::int64_t, std::int64_t> targetSize(std::int64_t width,
                                                               std::int64_t height,
                                                               const ShrinkSettings& settings);
[[nodiscard]] OutputType outputType(const ImageInfo& info, const ShrinkSettings& settings);
[[nodiscard]] std::filesystem::path outputURL(
    const ImageInfo& info, const ShrinkSettings& settings,
    const std::function<bool(const std::filesystem::path&)>& exists);
[[nodiscard]] std::expected<ShrinkResult, ToolFailure> shrink(const ImageInfo& info,
                                                              const ShrinkSettings& settings);
// Whether this system's codecs can write HEIC (libheif with an HEVC encoder).
[[nodiscard]] bool canWriteHEIC();

}  // namespace ImageShrinker

}  // namespace benchloft
