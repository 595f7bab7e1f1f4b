// The programs' one PNG writer (picture.h).
#include "picture.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qlpicture {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Computed at compile time: entry n is byte n after eight steps of the reflected polynomial, low
// bit first. For n = 128, seven shifts bring the value to 1 and the eighth step gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  // The low byte of the running value, mixed with the input byte, picks the entry. With no bytes
  // the two inversions cancel and the result is 0.
  for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string writePng(const std::string& path, const Picture& picture) {
  // libpng gets a bare pointer and trusts the dimensions, so the byte count must match exactly: a
  // 2 x 2 picture needs 12 bytes.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
    return "the picture has no pixels or not its size's bytes";
  }
  // The file is made in memory first, so that a failed write of it is the
  // system's to name.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // Room for the largest file the picture can make: compressed once.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<std::uint8_t> bytes(size);
  // `size` goes in as the buffer's capacity and comes back as the file's length, which is why the
  // write below uses it and not bytes.size().
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.rgb.data(), picture.width * 3, nullptr) == 0) {
    return std::string("libpng: ") + image.message;
  }
  const auto cannot = [&path] { return "cannot write " + path + " (" + std::strerror(errno) + ")"; };
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return cannot();
  if (std::fwrite(bytes.data(), 1, size, file.get()) != size || std::fflush(file.get()) != 0) return cannot();
  // release() gives up ownership so that the deleter does not close the file again; the close is
  // checked because it can still report a failed write.
  if (std::fclose(file.release()) != 0) return cannot();
  return {};
}

std::string readPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::string("libpng: ") + image.message;
  // Set between the two read calls, this makes libpng convert whatever the file holds to 8-bit
  // RGB, the layout Picture keeps.
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    return std::string("libpng: ") + image.message;
  }
  return {};
}

}  // namespace qlpicture
