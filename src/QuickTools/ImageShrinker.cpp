#include "QuickTools/ImageShrinker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <system_error>
#include <vips/vips8>

#include "Inventory/MachineWording.h"

namespace benchloft {

namespace fs = std::filesystem;

std::string_view toString(ShrinkSettings::Side side) {
  switch (side) {
    case ShrinkSettings::Side::width:
      return "Width";
    case ShrinkSettings::Side::height:
      return "Height";
    case ShrinkSettings::Side::longest:
      return "Longest side";
  }
  return "Width";
}

std::string_view toString(ShrinkSettings::Format format) {
  switch (format) {
    case ShrinkSettings::Format::keep:
      return "Same as original";
    case ShrinkSettings::Format::jpeg:
      return "JPEG";
    case ShrinkSettings::Format::png:
      return "PNG";
    case ShrinkSettings::Format::heic:
      return "HEIC";
  }
  return "Same as original";
}

std::optional<ShrinkSettings::Side> shrinkSideFromString(std::string_view text) {
  for (auto side :
       {ShrinkSettings::Side::width, ShrinkSettings::Side::height, ShrinkSettings::Side::longest}) {
    if (toString(side) == text) return side;
  }
  return std::nullopt;
}

std::optional<ShrinkSettings::Format> shrinkFormatFromString(std::string_view text) {
  for (auto format : {ShrinkSettings::Format::keep, ShrinkSettings::Format::jpeg,
                      ShrinkSettings::Format::png, ShrinkSettings::Format::heic}) {
    if (toString(format) == text) return format;
  }
  return std::nullopt;
}

namespace ImageShrinker {
namespace {

using vips::VImage;

constexpr double kMaxDecodedBytes = 512.0 * 1024 * 1024;

void ensureVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("benchloft");
    // The operation cache keys file loads by name: a file replaced on disk under the same name
    // would come back as the old picture.
    vips_cache_set_max(0);
  });
}

std::string nameOf(const fs::path& path) { return path.filename().string(); }

// Uniform type identifier of the loader that read the image.
std::string typeIdentifier(const VImage& image) {
  const char* loader = nullptr;
  if (vips_image_get_string(image.get_image(), "vips-loader", &loader) != 0 || !loader) {
    vips_error_clear();
    return "public.jpeg";
  }
  std::string name = loader;
  for (std::string_view suffix : {"_source", "_buffer", "_file"}) {
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  if (name == "jpegload") return "public.jpeg";
  if (name == "pngload") return "public.png";
  if (name == "heifload") {
    const char* compression = nullptr;
    if (vips_image_get_typeof(image.get_image(), "heif-compression") &&
        vips_image_get_string(image.get_image(), "heif-compression", &compression) == 0 &&
        compression) {
      const std::string_view kind = compression;
      if (kind == "hevc") return "public.heic";
      if (kind == "av1") return "public.avif";
    }
    return "public.heif";
  }
  if (name == "tiffload") return "public.tiff";
  if (name == "gifload") return "com.compuserve.gif";
  if (name == "webpload") return "org.webmproject.webp";
  if (name == "svgload") return "public.svg-image";
  if (name == "jp2kload") return "public.jpeg-2000";
  if (name == "jxlload") return "public.jpeg-xl";
  if (name.ends_with("load")) name.resize(name.size() - 4);
  return "public." + name;
}

std::optional<int> intField(const VImage& image, const char* name) {
  if (!vips_image_get_typeof(image.get_image(), name)) return std::nullopt;
  int value = 0;
  if (vips_image_get_int(image.get_image(), name, &value) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  return value;
}

std::int64_t fileSize(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// Drawn onto opaque white, alpha gone: JPEG and HEIC cannot carry transparency, and black
// (what dropping alpha would show) is rarely what was behind it.
std::optional<VImage> flattened(const VImage& image) {
  try {
    VImage srgb = image;
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB &&
        image.interpretation() != VIPS_INTERPRETATION_B_W) {
      srgb = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (srgb.format() != VIPS_FORMAT_UCHAR) srgb = srgb.cast(VIPS_FORMAT_UCHAR);
    if (!srgb.has_alpha()) return srgb;
    const int colourBands = srgb.bands() - 1;
    return srgb.flatten(VImage::option()->set(
        "background", std::vector<double>(static_cast<std::size_t>(colourBands), 255.0)));
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

const char* suffixOf(OutputType type) {
  switch (type) {
    case OutputType::jpeg:
      return ".jpg";
    case OutputType::png:
      return ".png";
    case OutputType::heic:
      return ".heic";
  }
  return ".jpg";
}

const char* extensionOf(OutputType type) { return suffixOf(type) + 1; }

// Creates the file only if nothing is there; the descriptor, or errno.
std::expected<int, int> createExclusively(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

// A reader of exactly this file. Opening by name would let libvips read "photo[shrink=2]" as
// the file "photo" with a load option; a source made from a descriptor takes the whole name
// as the name.
std::optional<vips::VSource> openSource(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<vips::VSource> source;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    if (VipsSource* made = vips_source_new_from_descriptor(fd)) {  // keeps its own copy
      source.emplace(made, vips::STEAL);
    } else {
      vips_error_clear();
    }
  }
  ::close(fd);
  return source;
}

// The JPEG loader's shrink-on-load factor for shrinking by `factor`, half of what would fit,
// so the final reduction still has detail to work from.
int jpegShrink(double factor) {
  if (factor >= 16) return 8;
  if (factor >= 8) return 4;
  if (factor >= 4) return 2;
  return 1;
}

// The decoded source, with a note of whether any part of it failed to decode. libvips's tile
// caches paint a tile that failed to decode black and report the failure only to the request
// that computed it; in a threaded pipeline another request can be served the black tile
// without an error, so a truncated photo could be written with a black band. Every request
// for the loader's pixels passes through this step, so the failing one is always seen here.
struct WatchedDecode {
  VImage image;
  const std::atomic<bool>* failed = nullptr;  // lives as long as `image`
};

int watchedGenerate(VipsRegion* out, void* sequence, void*, void* failed, gboolean*) {
  auto* in = static_cast<VipsRegion*>(sequence);
  if (vips_region_prepare(in, &out->valid) != 0 ||
      vips_region_region(out, in, &out->valid, out->valid.left, out->valid.top) != 0) {
    static_cast<std::atomic<bool>*>(failed)->store(true);
    return -1;
  }
  return 0;
}

WatchedDecode decodeWatched(vips::VSource& source, bool isJpeg, double factor) {
  auto options = VImage::option()
                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                     ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  if (isJpeg) options->set("shrink", jpegShrink(factor));
  VImage loaded = VImage::new_from_source(source, "", options);
  VImage watched(vips_image_new(), vips::STEAL);
  auto* failed = new std::atomic<bool>(false);
  g_object_set_data_full(G_OBJECT(watched.get_image()), "benchloft-decode-failed", failed,
                         [](gpointer flag) { delete static_cast<std::atomic<bool>*>(flag); });
  if (vips_image_pipelinev(watched.get_image(), VIPS_DEMAND_STYLE_THINSTRIP, loaded.get_image(),
                           nullptr) != 0 ||
      vips_image_generate(watched.get_image(), vips_start_one, watchedGenerate, vips_stop_one,
                          loaded.get_image(), failed) != 0) {
    throw vips::VError();
  }
  // The loader is referenced by the new image for as long as that image lives.
  g_object_ref(loaded.get_image());
  vips_object_local(watched.get_image(), loaded.get_image());
  return {watched, failed};
}

}  // namespace

std::expected<ImageInfo, ToolFailure> inspect(const fs::path& file) {
  ensureVips();
  const auto unreadable = [&] {
    return std::unexpected(ToolFailure::invalid(nameOf(file) + " is not an image " +
                                                MachineWording::current().thisMachine() +
                                                " can read."));
  };
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return unreadable();
  auto source = openSource(file);
  if (!source) return unreadable();
  try {
    // Reads the header only; pixels are decoded when something asks for them.
    VImage image = VImage::new_from_source(*source, "");
    const std::int64_t pixelWidth = image.width();
    const std::int64_t pixelHeight = image.height();
    if (pixelWidth < 1 || pixelHeight < 1) return unreadable();
    ImageInfo info;
    info.url = file;
    const int orientation = intField(image, VIPS_META_ORIENTATION).value_or(1);
    const bool quarterTurn = orientation >= 5 && orientation <= 8;
    info.width = quarterTurn ? pixelHeight : pixelWidth;
    info.height = quarterTurn ? pixelWidth : pixelHeight;
    info.bytes = fileSize(file);
    info.typeIdentifier = typeIdentifier(image);
    info.hasAlpha = image.has_alpha();
    return info;
  } catch (const vips::VError&) {
    vips_error_clear();
    return unreadable();
  }
}

std::pair<std::int64_t, std::int64_t> targetSize(std::int64_t width, std::int64_t height,
                                                 const ShrinkSettings& settings) {
  const std::int64_t reference = settings.side == ShrinkSettings::Side::width ? width
                                 : settings.side == ShrinkSettings::Side::height
                                     ? height
                                     : std::max(width, height);
  if (settings.pixels >= reference || settings.pixels <= 0) return {width, height};
  const double scale = static_cast<double>(settings.pixels) / static_cast<double>(reference);
  const auto scaled = [&](std::int64_t length) {
    return std::max<std::int64_t>(1, std::llround(static_cast<double>(length) * scale));
  };
  return {scaled(width), scaled(height)};
}

OutputType outputType(const ImageInfo& info, const ShrinkSettings& settings) {
  switch (settings.format) {
    case ShrinkSettings::Format::jpeg:
      return OutputType::jpeg;
    case ShrinkSettings::Format::png:
      return OutputType::png;
    case ShrinkSettings::Format::heic:
      return OutputType::heic;
    case ShrinkSettings::Format::keep:
      break;
  }
  if (info.typeIdentifier == "public.jpeg") return OutputType::jpeg;
  if (info.typeIdentifier == "public.png") return OutputType::png;
  if (info.typeIdentifier == "public.heic") return OutputType::heic;
  return info.hasAlpha ? OutputType::png : OutputType::jpeg;
}

fs::path outputURL(const ImageInfo& info, const ShrinkSettings& settings,
                   const std::function<bool(const fs::path&)>& exists) {
  const fs::path folder = settings.directory ? *settings.directory : info.url.parent_path();
  const char* sideMark = settings.side == ShrinkSettings::Side::width    ? "w"
                         : settings.side == ShrinkSettings::Side::height ? "h"
                                                                         : "px";
  const std::string stem =
      info.url.stem().string() + "-" + std::to_string(settings.pixels) + sideMark;
  const std::string extension = extensionOf(outputType(info, settings));
  fs::path candidate = folder / (stem + "." + extension);
  for (std::int64_t n = 2; exists(candidate); ++n) {
    candidate = folder / (stem + "-" + std::to_string(n) + "." + extension);
  }
  return candidate;
}

bool canWriteHEIC() {
  ensureVips();
  static const bool writable = [] {
    try {
      VImage sample = VImage::black(16, 16, VImage::option()->set("bands", 3));
      void* bytes = nullptr;
      std::size_t size = 0;
      const bool ok =
          vips_image_write_to_buffer(sample.get_image(), ".heic", &bytes, &size, nullptr) == 0;
      g_free(bytes);
      if (!ok) vips_error_clear();
      return ok && size > 0;
    } catch (const vips::VError&) {
      vips_error_clear();
      return false;
    }
  }();
  return writable;
}

std::expected<ShrinkResult, ToolFailure> shrink(const ImageInfo& info,
                                                const ShrinkSettings& settings) {
  ensureVips();
  if (settings.pixels < 16 || settings.pixels > 20000) {
    return std::unexpected(ToolFailure::invalid("Size must be between 16 and 20000 pixels."));
  }
  const std::string sourceName = nameOf(info.url);
  const auto [targetWidth, targetHeight] = targetSize(info.width, info.height, settings);
  const int box = static_cast<int>(std::max(targetWidth, targetHeight));
  const OutputType type = outputType(info, settings);

  auto source = openSource(info.url);
  if (!source)
    return std::unexpected(ToolFailure::notFound(sourceName + " can no longer be read."));

  VImage image;
  WatchedDecode decoded;
  const auto undecodable = [&] {
    return std::unexpected(ToolFailure::invalid(sourceName + " could not be decoded."));
  };
  try {
    // Decoded at (about) the reduced size straight from the file, turned upright by its
    // orientation tag, never enlarged. A truncated or corrupt source is an error, not a copy
    // with a band missing.
    const double factor = static_cast<double>(std::max(info.width, info.height)) / box;
    decoded = decodeWatched(*source, info.typeIdentifier == "public.jpeg", factor);
    image = decoded.image.thumbnail_image(
        box, VImage::option()->set("height", box)->set("size", VIPS_SIZE_DOWN));
    // Decode now, while a failure is still the source's fault and nothing has been created;
    // only an output too large to hold in memory is decoded while it is written.
    const double outputBytes = static_cast<double>(image.width()) * image.height() * image.bands() *
                               vips_format_sizeof(image.format());
    if (outputBytes <= kMaxDecodedBytes) {
      image = image.copy_memory();
      if (decoded.failed->load()) return undecodable();
    }
    if (type != OutputType::png && image.has_alpha()) {
      if (auto flat = flattened(image)) image = *flat;
    }
    // The copy is upright now: a remaining orientation tag would turn it a second time.
    image = image.copy();
    image.remove(VIPS_META_ORIENTATION);
    if (!settings.keepMetadata && vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME)) {
      // Stripping drops the colour profile too: bring the pixels to sRGB first so the colours
      // stay what they were.
      try {
        image = image.icc_transform("srgb", VImage::option()->set("embedded", true));
      } catch (const vips::VError&) {
        vips_error_clear();
      }
    }
  } catch (const vips::VError&) {
    vips_error_clear();
    return undecodable();
  }

  // The name is chosen and the file created in one step that fails when the name is taken,
  // so a file that appeared meanwhile (another shrink, another program) is never replaced.
  const auto exists = [](const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
  };
  fs::path output;
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    output = outputURL(info, settings, exists);
    auto created = createExclusively(output);
    if (created) {
      fd = *created;
    } else if (created.error() != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return std::unexpected(ToolFailure::other("Could not create " + nameOf(output) + " in " +
                                              output.parent_path().string() + "."));
  }

  bool written = false;
  try {
    double quality = settings.quality;
    if (!(quality >= 0.05)) quality = 0.05;  // also catches NaN
    quality = std::min(quality, 1.0);
    auto options = VImage::option()->set("strip", !settings.keepMetadata);
    if (type != OutputType::png) options->set("Q", static_cast<int>(std::lround(quality * 100)));
    if (type == OutputType::heic) {
      options->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC);
    }
    vips::VTarget target = vips::VTarget::new_to_descriptor(fd);
    image.write_to_target(suffixOf(type), target, options);
    written = ::fsync(fd) == 0;
  } catch (const vips::VError&) {
    vips_error_clear();
  }
  if (::close(fd) != 0) written = false;
  if (!written || decoded.failed->load()) {
    std::error_code ignored;
    fs::remove(output, ignored);
    if (decoded.failed->load()) return undecodable();
    return std::unexpected(ToolFailure::other(
        "Writing " + nameOf(output) + " failed. Check that the folder is writable and has space."));
  }

  auto readBack = inspect(output);
  if (!readBack) {
    return std::unexpected(
        ToolFailure::other(nameOf(output) + " was written but cannot be read back."));
  }
  return ShrinkResult{output, readBack->width, readBack->height, readBack->bytes, info.bytes};
}

}  // namespace ImageShrinker
}  // namespace benchloft
