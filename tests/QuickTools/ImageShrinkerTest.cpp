#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <vips/vips8>

#include "QuickTools/ImageShrinker.h"
#include "support/Fakes.h"

// libheif's HEVC encoder (x265) keeps a few small buffers for the life of the process; they are
// not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using ImageShrinker::OutputType;
using testing::TempDir;
using vips::VImage;

// Sample images are made with libvips itself, the same way a camera or an editor would save
// them. Creating one is lazy until it is written.
VImage gradient(int width, int height, int bands) {
  VImage x = VImage::xyz(width, height)[0];
  VImage band = (x * (255.0 / std::max(1, width - 1))).cast(VIPS_FORMAT_UCHAR);
  std::vector<VImage> bandsList(static_cast<std::size_t>(bands), band);
  return VImage::bandjoin(bandsList).copy(VImage::option()->set(
      "interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

// Left half white, right half black; stored with orientation 6 (turn a quarter clockwise to
// display), so the displayed picture is white on top and black below.
fs::path rotatedJpeg(const fs::path& path, int width, int height) {
  VImage x = VImage::xyz(width, height)[0];
  VImage mono = (x < width / 2).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR);
  VImage rgb = VImage::bandjoin({mono, mono, mono})
                   .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  rgb.set(VIPS_META_ORIENTATION, 6);
  rgb.set("exif-ifd0-Make", "Benchcam (Benchcam, ASCII, 9 components, 9 bytes)");
  rgb.write_to_file(path.c_str());
  return path;
}

std::uint32_t crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

ImageInfo inspected(const fs::path& path) {
  auto info = ImageShrinker::inspect(path);
  EXPECT_TRUE(info) << path << ": " << (info ? "" : info.error().message);
  return info ? *info : ImageInfo{};
}

ShrinkSettings settings(ShrinkSettings::Side side, std::int64_t pixels,
                        ShrinkSettings::Format format = ShrinkSettings::Format::keep) {
  ShrinkSettings s;
  s.side = side;
  s.pixels = pixels;
  s.format = format;
  return s;
}

TEST(ImageShrinkerTest, TargetSizeNeverEnlargesAndRoundsHalvesUp) {
  using Side = ShrinkSettings::Side;
  struct Case {
    std::int64_t width, height;
    Side side;
    std::int64_t pixels;
    std::pair<std::int64_t, std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {4000, 3000, Side::width, 1600, {1600, 1200}},
      {4000, 3000, Side::height, 1600, {2133, 1600}},
      {4000, 3000, Side::longest, 1600, {1600, 1200}},
      {1000, 800, Side::width, 1600, {1000, 800}},
      {100, 25, Side::width, 50, {50, 13}},
      {10000, 3, Side::longest, 100, {100, 1}},
      {500, 500, Side::width, 0, {500, 500}},
      {500, 500, Side::width, 500, {500, 500}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageShrinker::targetSize(c.width, c.height, settings(c.side, c.pixels)), c.expected)
        << c.width << "x" << c.height << " " << toString(c.side) << " " << c.pixels;
  }
}

TEST(ImageShrinkerTest, OutputTypeKeepsOnlyJpegPngAndHeic) {
  struct Case {
    std::string type;
    bool alpha;
    ShrinkSettings::Format format;
    OutputType expected;
  };
  using F = ShrinkSettings::Format;
  const std::vector<Case> cases = {
      {"public.jpeg", false, F::keep, OutputType::jpeg},
      {"public.png", false, F::keep, OutputType::png},
      {"public.heic", true, F::keep, OutputType::heic},
      {"public.heif", false, F::keep, OutputType::jpeg},
      {"public.heif", true, F::keep, OutputType::png},
      {"public.tiff", false, F::keep, OutputType::jpeg},
      {"com.compuserve.gif", true, F::keep, OutputType::png},
      {"public.png", true, F::jpeg, OutputType::jpeg},
      {"public.jpeg", false, F::png, OutputType::png},
      {"public.jpeg", false, F::heic, OutputType::heic},
  };
  for (const auto& c : cases) {
    ImageInfo info;
    info.typeIdentifier = c.type;
    info.hasAlpha = c.alpha;
    ShrinkSettings s;
    s.format = c.format;
    EXPECT_EQ(ImageShrinker::outputType(info, s), c.expected) << c.type << " " << c.alpha;
  }
}

TEST(ImageShrinkerTest, OutputNamesCarryTheSizeAndSkipTakenNames) {
  using Side = ShrinkSettings::Side;
  ImageInfo info;
  info.url = "/photos/holiday.jpeg";
  std::set<fs::path> taken;
  const auto exists = [&](const fs::path& p) { return taken.contains(p); };
  EXPECT_EQ(ImageShrinker::outputURL(info, settings(Side::width, 1600), exists),
            "/photos/holiday-1600w.jpg");
  taken.insert("/photos/holiday-1600w.jpg");
  EXPECT_EQ(ImageShrinker::outputURL(info, settings(Side::width, 1600), exists),
            "/photos/holiday-1600w-2.jpg");
  taken.insert("/photos/holiday-1600w-2.jpg");
  EXPECT_EQ(ImageShrinker::outputURL(info, settings(Side::width, 1600), exists),
            "/photos/holiday-1600w-3.jpg");
  EXPECT_EQ(ImageShrinker::outputURL(info, settings(Side::longest, 1600), exists),
            "/photos/holiday-1600px.jpg");
  EXPECT_EQ(ImageShrinker::outputURL(info, settings(Side::height, 800), exists),
            "/photos/holiday-800h.jpg");

  ImageInfo archive;
  archive.url = "/a/archive.tar.png";
  archive.typeIdentifier = "public.png";
  ShrinkSettings elsewhere = settings(Side::width, 640);
  elsewhere.directory = "/out";
  EXPECT_EQ(ImageShrinker::outputURL(archive, elsewhere, exists), "/out/archive.tar-640w.png");
}

TEST(ImageShrinkerTest, SettingTitlesRoundTrip) {
  EXPECT_EQ(toString(ShrinkSettings::Side::longest), "Longest side");
  EXPECT_EQ(toString(ShrinkSettings::Format::keep), "Same as original");
  EXPECT_EQ(shrinkSideFromString("Height"), ShrinkSettings::Side::height);
  EXPECT_EQ(shrinkFormatFromString("HEIC"), ShrinkSettings::Format::heic);
  EXPECT_FALSE(shrinkFormatFromString("heic"));
}

TEST(ImageShrinkerTest, InspectReadsDisplayedSizeTypeAndAlpha) {
  TempDir dir;
  rotatedJpeg(dir.path() / "photo.jpg", 400, 300);
  gradient(64, 32, 4).write_to_file((dir.path() / "alpha.png").c_str());
  gradient(50, 40, 3)
      .cast(VIPS_FORMAT_USHORT)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
      .write_to_file((dir.path() / "deep.tif").c_str());

  const ImageInfo photo = inspected(dir.path() / "photo.jpg");
  EXPECT_EQ(photo.width, 300);
  EXPECT_EQ(photo.height, 400);
  EXPECT_EQ(photo.typeIdentifier, "public.jpeg");
  EXPECT_FALSE(photo.hasAlpha);
  EXPECT_EQ(photo.bytes, static_cast<std::int64_t>(fs::file_size(dir.path() / "photo.jpg")));

  const ImageInfo alpha = inspected(dir.path() / "alpha.png");
  EXPECT_EQ(alpha.width, 64);
  EXPECT_EQ(alpha.typeIdentifier, "public.png");
  EXPECT_TRUE(alpha.hasAlpha);

  const ImageInfo deep = inspected(dir.path() / "deep.tif");
  EXPECT_EQ(deep.typeIdentifier, "public.tiff");
  EXPECT_EQ(deep.height, 40);
}

TEST(ImageShrinkerTest, InspectRefusesWhatIsNotAnImage) {
  TempDir dir;
  dir.write("notes.txt", "just some text, certainly not pixels\n");
  dir.write("empty.png", "");
  dir.mkdir("folder.jpg");
  for (const char* name : {"notes.txt", "empty.png", "folder.jpg", "missing.jpg"}) {
    auto info = ImageShrinker::inspect(dir.path() / name);
    ASSERT_FALSE(info) << name;
    EXPECT_EQ(info.error(),
              ToolFailure::invalid(std::string(name) + " is not an image this Mac can read."));
  }
}

TEST(ImageShrinkerTest, RotatedPhotoIsTurnedUprightExactlyOnce) {
  TempDir dir;
  const fs::path source = rotatedJpeg(dir.path() / "photo.jpg", 400, 300);
  const ImageInfo info = inspected(source);
  for (bool keep : {false, true}) {
    ShrinkSettings s = settings(ShrinkSettings::Side::width, 150);
    s.keepMetadata = keep;
    auto result = ImageShrinker::shrink(info, s);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->width, 150);
    EXPECT_EQ(result->height, 200);
    EXPECT_EQ(result->originalBytes, info.bytes);
    EXPECT_EQ(result->bytes, static_cast<std::int64_t>(fs::file_size(result->output)));

    VImage written = VImage::new_from_file(result->output.c_str());
    EXPECT_EQ(written.width(), 150);  // upright in its pixels ...
    int orientation = 1;
    if (written.get_typeof(VIPS_META_ORIENTATION)) {
      orientation = written.get_int(VIPS_META_ORIENTATION);
    }
    EXPECT_EQ(orientation, 1) << "keep " << keep;  // ... and no tag to turn it again
    EXPECT_GT(written.getpoint(75, 10)[0], 200.0);
    EXPECT_LT(written.getpoint(75, 190)[0], 50.0);
    const bool hasExif = written.get_typeof(VIPS_META_EXIF_NAME) != 0;
    EXPECT_EQ(hasExif, keep);
    if (keep) {
      EXPECT_NE(std::string(written.get_string("exif-ifd0-Make")).find("Benchcam"),
                std::string::npos);
    }
  }
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"photo.jpg", "photo-150w.jpg", "photo-150w-2.jpg"}));
}

TEST(ImageShrinkerTest, TransparencyBecomesWhiteOnlyWhereTheFormatCannotKeepIt) {
  TempDir dir;
  // Opaque red on the left, fully transparent on the right.
  VImage x = VImage::xyz(100, 50)[0];
  VImage alpha = (x < 50).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR);
  VImage red = VImage::black(100, 50).linear(1, 255).cast(VIPS_FORMAT_UCHAR);
  VImage zero = VImage::black(100, 50).cast(VIPS_FORMAT_UCHAR);
  VImage::bandjoin({red, zero, zero, alpha})
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_file((dir.path() / "logo.png").c_str());
  const ImageInfo info = inspected(dir.path() / "logo.png");

  auto jpeg = ImageShrinker::shrink(
      info, settings(ShrinkSettings::Side::width, 50, ShrinkSettings::Format::jpeg));
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  VImage flat = VImage::new_from_file(jpeg->output.c_str());
  EXPECT_EQ(flat.bands(), 3);
  const auto left = flat.getpoint(5, 12);
  const auto right = flat.getpoint(45, 12);
  EXPECT_GT(left[0], 200.0);
  EXPECT_LT(left[1], 60.0);
  for (double v : right) EXPECT_GT(v, 240.0);

  for (auto format : {ShrinkSettings::Format::png, ShrinkSettings::Format::keep}) {
    auto png = ImageShrinker::shrink(info, settings(ShrinkSettings::Side::width, 50, format));
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->output.extension(), ".png");
    VImage kept = VImage::new_from_file(png->output.c_str());
    EXPECT_EQ(kept.bands(), 4);
    EXPECT_LT(kept.getpoint(45, 12)[3], 10.0);
  }
}

TEST(ImageShrinkerTest, SixteenBitTiffBecomesAnEightBitJpeg) {
  TempDir dir;
  gradient(300, 200, 3)
      .cast(VIPS_FORMAT_USHORT)
      .linear(257, 0)
      .cast(VIPS_FORMAT_USHORT)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
      .write_to_file((dir.path() / "scan.tif").c_str());
  const ImageInfo info = inspected(dir.path() / "scan.tif");
  auto result = ImageShrinker::shrink(info, settings(ShrinkSettings::Side::longest, 150));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->output.filename(), "scan-150px.jpg");
  EXPECT_EQ(result->width, 150);
  EXPECT_EQ(result->height, 100);
  VImage written = VImage::new_from_file(result->output.c_str());
  EXPECT_EQ(written.format(), VIPS_FORMAT_UCHAR);
  // The bright end stays bright: 16-bit values were scaled, not clipped.
  EXPECT_GT(written.getpoint(145, 50)[0], 200.0);
  EXPECT_LT(written.getpoint(3, 50)[0], 50.0);
}

TEST(ImageShrinkerTest, BrokenSourcesFailWithoutLeavingAFile) {
  TempDir dir;
  const fs::path whole = rotatedJpeg(dir.path() / "whole.jpg", 600, 400);
  std::string bytes = testing::readFile(whole);
  dir.write("cut.jpg", bytes.substr(0, bytes.size() / 2));
  fs::remove(whole);

  // A PNG whose header claims 20,000 x 20,000 pixels but holds the data of a tiny image.
  gradient(8, 8, 3).write_to_file((dir.path() / "tiny.png").c_str());
  std::string png = testing::readFile(dir.path() / "tiny.png");
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  putBigEndian(png, 16, 20000);
  putBigEndian(png, 20, 20000);
  putBigEndian(png, 29, crc32(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17));
  dir.write("huge.png", png);
  fs::remove(dir.path() / "tiny.png");

  const ImageInfo huge = inspected(dir.path() / "huge.png");
  EXPECT_EQ(huge.width, 20000);
  EXPECT_EQ(huge.height, 20000);

  struct Case {
    std::string name;
    std::int64_t pixels;
  };
  for (const Case& c : {Case{"cut.jpg", 100}, Case{"huge.png", 1000}, Case{"huge.png", 20000}}) {
    const auto before = filesIn(dir.path());
    auto info = ImageShrinker::inspect(dir.path() / c.name);
    if (!info) {
      EXPECT_EQ(info.error().kind, ToolFailure::Kind::invalid);
      continue;
    }
    auto result = ImageShrinker::shrink(*info, settings(ShrinkSettings::Side::width, c.pixels));
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error() == ToolFailure::invalid(c.name + " could not be decoded.") ||
                result.error().message.starts_with("Writing "))
        << result.error().message;
    EXPECT_EQ(filesIn(dir.path()), before) << c.name;
  }
}

TEST(ImageShrinkerTest, TruncatedSourcesAreNeverWritten) {
  TempDir dir;
  // Detail everywhere, so every part of the picture has its own bytes in the file.
  VImage picture = VImage::gaussnoise(1200, 900)
                       .bandjoin({VImage::gaussnoise(1200, 900), VImage::gaussnoise(1200, 900)})
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  picture.write_to_file((dir.path() / "plain.jpg").c_str());
  picture.write_to_file((dir.path() / "progressive.jpg").c_str(),
                        VImage::option()->set("interlace", true));
  picture.write_to_file((dir.path() / "plain.png").c_str());
  picture.write_to_file((dir.path() / "interlaced.png").c_str(),
                        VImage::option()->set("interlace", true));
  for (const char* name : {"plain.jpg", "progressive.jpg", "plain.png", "interlaced.png"}) {
    const std::string bytes = testing::readFile(dir.path() / name);
    for (double kept : {0.3, 0.7, 0.97}) {
      const std::string cut = "cut-" + std::to_string(static_cast<int>(kept * 100)) + "-" + name;
      dir.write(cut, bytes.substr(0, static_cast<std::size_t>(bytes.size() * kept)));
      for (std::int64_t pixels : {300, 1000}) {
        const auto before = filesIn(dir.path());
        auto info = ImageShrinker::inspect(dir.path() / cut);
        if (!info) continue;
        auto result = ImageShrinker::shrink(*info, settings(ShrinkSettings::Side::width, pixels));
        ASSERT_FALSE(result) << cut << " at " << pixels;
        EXPECT_EQ(result.error(), ToolFailure::invalid(cut + " could not be decoded."));
        EXPECT_EQ(filesIn(dir.path()), before) << cut << " at " << pixels;
      }
    }
  }
}

TEST(ImageShrinkerTest, BracketsInAFileNameAreTheFileName) {
  TempDir dir;
  // Beside each bracketed name, a different picture under the name before the bracket.
  const auto jpegOf = [](int width, int height) {
    void* data = nullptr;
    std::size_t size = 0;
    gradient(width, height, 3).write_to_buffer(".jpg", &data, &size);
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
  };
  dir.write("holiday", jpegOf(800, 600));
  dir.write("holiday.jpg", jpegOf(300, 200));
  struct Case {
    std::string name;
    int width, height;
  };
  const std::vector<Case> cases = {{"holiday[shrink=2]", 240, 160},
                                   {"holiday[Q=5]", 120, 90},
                                   {"holiday.jpg[shrink=4]", 64, 48}};
  for (const auto& c : cases) {
    dir.write(c.name, jpegOf(c.width, c.height));
    const ImageInfo info = inspected(dir.path() / c.name);
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    auto result = ImageShrinker::shrink(info, settings(ShrinkSettings::Side::width, 32));
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_EQ(result->output.filename(), fs::path(c.name).stem().string() + "-32w.jpg");
    EXPECT_EQ(result->height, c.height * 32 / c.width) << c.name;
  }
}

TEST(ImageShrinkerTest, SizeLimitsAndVanishedSources) {
  TempDir dir;
  gradient(40, 20, 3).write_to_file((dir.path() / "small.jpg").c_str());
  const ImageInfo info = inspected(dir.path() / "small.jpg");
  for (std::int64_t pixels : {15, 20001, -1}) {
    auto result = ImageShrinker::shrink(info, settings(ShrinkSettings::Side::width, pixels));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ToolFailure::invalid("Size must be between 16 and 20000 pixels."));
  }
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"small.jpg"});
  for (std::int64_t pixels : {16, 20000}) {
    auto result = ImageShrinker::shrink(info, settings(ShrinkSettings::Side::width, pixels));
    ASSERT_TRUE(result) << pixels;
    EXPECT_EQ(result->width, pixels == 16 ? 16 : 40);  // never enlarged
  }

  ImageInfo gone = info;
  gone.url = dir.path() / "gone.jpg";
  auto missing = ImageShrinker::shrink(gone, settings(ShrinkSettings::Side::width, 100));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ToolFailure::notFound("gone.jpg can no longer be read."));

  ShrinkSettings nowhere = settings(ShrinkSettings::Side::width, 100);
  nowhere.directory = dir.path() / "no" / "such" / "folder";
  auto uncreatable = ImageShrinker::shrink(info, nowhere);
  ASSERT_FALSE(uncreatable);
  EXPECT_EQ(uncreatable.error(), ToolFailure::other("Could not create small-100w.jpg in " +
                                                    nowhere.directory->string() + "."));
}

TEST(ImageShrinkerTest, NeverReplacesOrWritesThroughAnExistingName) {
  TempDir dir;
  gradient(200, 100, 3).write_to_file((dir.path() / "pic.jpg").c_str());
  const ImageInfo info = inspected(dir.path() / "pic.jpg");
  dir.write("pic-100w.jpg", "somebody else's file");
  fs::create_symlink(dir.path() / "target-outside.jpg", dir.path() / "pic-100w-2.jpg");
  auto result = ImageShrinker::shrink(info, settings(ShrinkSettings::Side::width, 100));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->output.filename(), "pic-100w-3.jpg");
  EXPECT_EQ(testing::readFile(dir.path() / "pic-100w.jpg"), "somebody else's file");
  EXPECT_FALSE(fs::exists(dir.path() / "target-outside.jpg"));
}

TEST(ImageShrinkerTest, QualityIsClampedAndMetadataStripped) {
  TempDir dir;
  // Noise compresses badly, so quality shows in the size.
  VImage::gaussnoise(300, 300)
      .bandjoin({VImage::gaussnoise(300, 300), VImage::gaussnoise(300, 300)})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_file((dir.path() / "noise.png").c_str());
  const ImageInfo info = inspected(dir.path() / "noise.png");
  std::map<double, std::int64_t> sizes;
  for (double quality : {0.0, 0.05, 1.0, 2.0, std::nan("")}) {
    ShrinkSettings s = settings(ShrinkSettings::Side::width, 200, ShrinkSettings::Format::jpeg);
    s.quality = quality;
    auto result = ImageShrinker::shrink(info, s);
    ASSERT_TRUE(result);
    sizes[std::isnan(quality) ? -1.0 : quality] = result->bytes;
  }
  EXPECT_EQ(sizes[0.0], sizes[0.05]);
  EXPECT_EQ(sizes[-1.0], sizes[0.05]);
  EXPECT_EQ(sizes[2.0], sizes[1.0]);
  EXPECT_LT(sizes[0.05] * 3, sizes[1.0]);
}

TEST(ImageShrinkerTest, WritesHeicWhereTheCodecCan) {
  if (!ImageShrinker::canWriteHEIC()) GTEST_SKIP() << "libheif here has no HEVC encoder";
  TempDir dir;
  gradient(320, 240, 3).write_to_file((dir.path() / "shot.jpg").c_str());
  auto heic = ImageShrinker::shrink(
      inspected(dir.path() / "shot.jpg"),
      settings(ShrinkSettings::Side::width, 160, ShrinkSettings::Format::heic));
  ASSERT_TRUE(heic) << heic.error().message;
  EXPECT_EQ(heic->output.filename(), "shot-160w.heic");
  const ImageInfo back = inspected(heic->output);
  EXPECT_EQ(back.typeIdentifier, "public.heic");
  EXPECT_EQ(back.width, 160);
  EXPECT_EQ(back.height, 120);
  // Same as original keeps HEIC.
  auto again = ImageShrinker::shrink(back, settings(ShrinkSettings::Side::width, 80));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->output.extension(), ".heic");
}

}  // namespace
}  // namespace benchloft
