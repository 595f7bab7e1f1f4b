// Pictures the programs write: 8-bit RGB rows, top row first, as PNG files
// through libpng, and the CRC-32 of their rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qlpicture {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width x height x 3 bytes, top row first
};

// The CRC-32 (the PNG and zip polynomial) of the bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Writes the picture as a PNG file; answers what failed, empty when done.
std::string writePng(const std::string& path, const Picture& picture);
// Reads an 8-bit RGB PNG file; answers what failed, empty when done.
std::string readPng(const std::string& path, Picture& picture);

}  // namespace qlpicture
