/*
 * Encodes pixels as PNG through libpng, either as 8-bit RGB or as 4-bit palette indices. Both
 * public functions check the size, build a table of row pointers and pass it to WriteRows, which
 * handles the temporary file and leaves the encoding to EncodeRows. The row pointers refer to
 * memory owned by the public function, so it must stay in place until WriteRows returns. Failures
 * come back as text, and an empty string means the picture was written.
 */
#include "sim/devices/graphics/png_file.h"

#include <png.h>
#include <zlib.h>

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

// How the rows are stored: 8-bit RGB, or 4-bit indices into a palette.
struct RowFormat {
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  const Pixel* palette = nullptr;  // 16 entries for PNG_COLOR_TYPE_PALETTE
  bool fastest = false;            // compression level 1, no filtering
};

// libpng reports errors by longjmp; keep everything with a destructor outside this function.
bool EncodeRows(std::FILE* file, std::uint32_t width, std::uint32_t height, std::vector<png_bytep>& rows,
                const RowFormat& format) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // An error in any later libpng call jumps back to this condition and takes the failure branch.
  // png and info get their values before setjmp and are not changed after it, so they can still be
  // relied on for the cleanup.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, format.bit_depth, format.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (format.palette != nullptr) {
    png_color colours[16];
    // Copied by field name because a Pixel stores blue first and png_color red first.
    for (int i = 0; i < 16; ++i) colours[i] = {format.palette[i].Red, format.palette[i].Green, format.palette[i].Blue};
    png_set_PLTE(png, info, colours, 16);
  }
  // These settings must be in place before the first image data is compressed. Z_RLE looks only
  // for runs of a repeated byte, which is quick and works well on flat areas.
  if (format.fastest) {
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_strategy(png, Z_RLE);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Encodes into a temporary file beside `path`, then renames it.
std::string WriteRows(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      std::vector<png_bytep>& rows, const RowFormat& format) {
  std::filesystem::path temporary = path;
  // Appending to the full name keeps the file in the target's directory, so the rename need not
  // cross file systems: "shot.png" is first written as "shot.png.tmp".
  temporary += ".tmp";
  bool encoded = false;
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return "cannot write " + temporary.string();
    encoded = EncodeRows(file.get(), width, height, rows, format);
    // Buffered bytes may fail to reach the disk only now, so a failed flush counts as a failed
    // encoding. The flush stands first in the condition so that it runs in either case. The file
    // is closed at the end of this block, before the rename or removal.
    encoded = std::fflush(file.get()) == 0 && encoded;
  }
  std::error_code error;
  if (!encoded) {
    std::filesystem::remove(temporary, error);
    return "cannot encode " + path.string();
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    // This reuses error and may clear it, which does no harm because the failure has already been
    // decided.
    std::filesystem::remove(temporary, error);
    return "cannot write " + path.string();
  }
  return "";
}

}  // namespace

std::string WritePng(const std::filesystem::path& path, const Pixel* pixels, std::uint32_t width,
                     std::uint32_t height) {
  if (width == 0 || height == 0) return "the screen is empty";
  // Three bytes per pixel, the reserved byte being dropped: 800x600 needs 1440000 bytes, and row 2
  // starts at byte 4800.
  std::vector<png_byte> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    rgb[3 * i] = pixels[i].Red;
    rgb[3 * i + 1] = pixels[i].Green;
    rgb[3 * i + 2] = pixels[i].Blue;
  }
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = &rgb[std::size_t{y} * width * 3];
  return WriteRows(path, width, height, rows, RowFormat{});
}

std::string WritePalettePng(const std::filesystem::path& path, std::vector<std::uint8_t> indices,
                            const Pixel (&palette)[16], std::uint32_t width, std::uint32_t height) {
  // Rounds up so that an odd last pixel gets its own byte: 4 pixels take 2 bytes, 5 take 3.
  const std::size_t stride = (std::size_t{width} + 1) / 2;
  if (width == 0 || height == 0) return "the screen is empty";
  // Guards the row pointers below, which would otherwise run past the end; surplus bytes are
  // allowed and ignored.
  if (indices.size() < stride * height) return "the picture is smaller than its size";
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = &indices[y * stride];
  return WriteRows(path, width, height, rows, RowFormat{PNG_COLOR_TYPE_PALETTE, 4, palette, true});
}

}  // namespace sim
