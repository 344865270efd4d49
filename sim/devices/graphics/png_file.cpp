/*
 * Converts a screen of pixels to packed RGB and writes it as a PNG through libpng. WritePng owns
 * the buffers, the file and the error text, while EncodeRows does just the libpng calls, because a
 * longjmp must not skip destructors. The image is finished under a temporary name and then renamed
 * to the requested one.
 */
#include "sim/devices/graphics/png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace sim {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

// libpng reports errors by longjmp; keep everything with a destructor outside this function.
bool EncodeRows(std::FILE* file, std::uint32_t width, std::uint32_t height, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // libpng errors in the calls below return here. Neither pointer changes after setjmp, so both
  // are still valid for the cleanup, which also accepts a null info.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string WritePng(const std::filesystem::path& path, const Pixel* pixels, std::uint32_t width,
                     std::uint32_t height) {
  if (width == 0 || height == 0) return "the screen is empty";
  std::vector<png_byte> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    rgb[3 * i] = pixels[i].Red;
    rgb[3 * i + 1] = pixels[i].Green;
    rgb[3 * i + 2] = pixels[i].Blue;
  }
  std::vector<png_bytep> rows(height);
  // Rows point into rgb, which must not be resized afterwards. At width 1024, row 2 starts at byte
  // 6144.
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = &rgb[std::size_t{y} * width * 3];

  std::filesystem::path temporary = path;
  temporary += ".tmp";
  bool encoded = false;
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return "cannot write " + temporary.string();
    encoded = EncodeRows(file.get(), width, height, rows);
    // Flushing exposes write errors still held in the stdio buffer. The block then closes the file
    // before it is renamed or removed.
    encoded = std::fflush(file.get()) == 0 && encoded;
  }
  std::error_code error;
  if (!encoded) {
    std::filesystem::remove(temporary, error);
    return "cannot encode " + path.string();
  }
  // The added suffix keeps both names in one directory, so this is a rename and not a copy between
  // file systems.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return "cannot write " + path.string();
  }
  return "";
}

}  // namespace sim
