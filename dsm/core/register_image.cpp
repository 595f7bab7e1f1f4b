// The initial register image: a table of one-word groups, continued by the
// geometry accelerator's table when the accelerator is used, then the
// current texture coordinate when texture hardware is fitted.
#include "core/register_image.h"

#include <bit>

#include "core/command_buffer.h"

namespace {

// ORed with a register to form the header of a group, as in 0x08CB0038 for 0xCB0038. The registers
// in the tables stay below 0x01000000, so they never touch this bit.
constexpr DWORD kOneWordGroup = 0x08000000;

// Where a register's value comes from.
enum class Source {
  // The only source that reads the row's constant; the other rows carry 0 there as a filler.
  Constant,
  ConstColorControl,
  PixelControlDefault,
  ReadControlDefault,
  WriteControl,
  PixelFormat,
  // The shift is done in 32 bits: a depthMax of 0xFFFF gives 0x00FFFF00, and bits above the low 24
  // would be lost.
  DepthMaxShifted,  // depthMax << 8
  // The bit pattern of the converted value: 0xFFFF becomes 65535.0f, written as 0x477FFF00. Values
  // above 2^24 may be rounded by the conversion.
  DepthMaxFloat,    // depthMax as a float
  GeometryMode,
  LightingMode,
  VpcWord1,  // the untextured per-primitive words
  VpcWord2,
  VpcWord3,
};

// One register and where its word comes from. Rows are written in table order.
struct ImageRow {
  DWORD reg;
  Source source;
  DWORD constant;
};

// Gives the register the float's bit pattern rather than a converted integer: bits(1.0f) is
// 0x3F800000, not 1.
constexpr DWORD bits(float value) { return std::bit_cast<DWORD>(value); }

constexpr ImageRow kImage[] = {
    {0xCB0038, Source::ConstColorControl, 0},
    {0xA4303C, Source::PixelControlDefault, 0},
    {0xAA0408, Source::ReadControlDefault, 0},
    {0xB08000, Source::Constant, 0},
    {0xB08008, Source::Constant, 0x35},
    {0xAC1030, Source::Constant, 0},
    {0xA00858, Source::WriteControl, 0},
    {0xAC1024, Source::Constant, 0x10001000},
    {0xAC1028, Source::Constant, 0},
    {0xCC1000, Source::PixelFormat, 0},
    {0xCC1004, Source::Constant, 0},
    {0xE0040C, Source::Constant, 0x300006},
    {0xD01208, Source::Constant, 0},
    {0xD0120C, Source::DepthMaxShifted, 0},
    {0xE00874, Source::Constant, 0x1F1F},
    {0xD22000, Source::Constant, 0xFF},
    {0xD2201C, Source::Constant, 0},
    {0xE00408, Source::Constant, 0x10000},
};

constexpr ImageRow kGeometryImage[] = {
    {0xC803C0, Source::Constant, 0},
    {0xC803C4, Source::DepthMaxFloat, 0},
    {0xC80E30, Source::Constant, bits(-25165824.0f)},
    {0xC80E2C, Source::Constant, bits(25165824.0f)},
    {0xC80E34, Source::Constant, bits(16.0f)},
    {0xC80F0C, Source::Constant, bits(0.125f)},
    {0xC80774, Source::Constant, 0x00330401},
    {0xC80778, Source::Constant, 1},
    {0xC80E7C, Source::Constant, 0x34000000},  // 2^-23
    {0xCB0038, Source::ConstColorControl, 0},
    {0xCB0008, Source::GeometryMode, 0},
    {0xCB0010, Source::LightingMode, 0},
    {0xEE23C0, Source::VpcWord1, 0},
    {0xEE23C4, Source::VpcWord2, 0},
    {0xEE23C8, Source::VpcWord3, 0},
    {0xC901E0, Source::Constant, bits(1.0f)},
    {0xC901E4, Source::Constant, bits(1.0f)},
    {0xC901E8, Source::Constant, bits(1.0f)},
    {0xC901EC, Source::Constant, bits(1.0f)},
    {0xC901F0, Source::Constant, bits(1.0f)},
    {0xC901F4, Source::Constant, bits(1.0f)},
    {0xC901F8, Source::Constant, bits(1.0f)},
    {0xC901FC, Source::Constant, bits(1.0f)},
};

// The current texture coordinate (0, 0, 0, 1).
constexpr DWORD kTexCoordGroup[] = {0x20CA3040, 0, 0, 0, bits(1.0f)};

// The shadows are read at the moment of writing, so they have to be filled in before the image is
// written. A new Source needs a case here, otherwise its registers get the 0 at the end.
DWORD valueOf(const DsmPrivateContext* record, const ImageRow& row) {
  switch (row.source) {
    case Source::Constant:
      return row.constant;
    case Source::ConstColorControl:
      return record->constColorControl;
    case Source::PixelControlDefault:
      return record->pixelControlDefault;
    case Source::ReadControlDefault:
      return record->readControlDefault;
    case Source::WriteControl:
      return record->writeControlValue;
    case Source::PixelFormat:
      return record->pixelFormatValue;
    case Source::DepthMaxShifted:
      return record->depthMax << 8;
    case Source::DepthMaxFloat:
      return std::bit_cast<DWORD>(static_cast<float>(record->depthMax));
    case Source::GeometryMode:
      return record->geometryModeValue;
    case Source::LightingMode:
      return record->lightingModeValue;
    case Source::VpcWord1:
      return record->vpcWords[0];
    case Source::VpcWord2:
      return record->vpcWords[1];
    case Source::VpcWord3:
      return record->vpcWords[2];
  }
  return 0;
}

// Taking the array by reference keeps its length, so one function serves both tables and rows can
// be added without a count to update.
template <std::size_t N>
void writeRows(DsmPrivateContext* record, const ImageRow (&rows)[N]) {
  for (const ImageRow& row : rows) dsmWriteGroup1(record, kOneWordGroup | row.reg, valueOf(record, row));
}

}  // namespace

// The two capability bits are tested independently, so a board may get either extension without
// the other. With the accelerator, 0xCB0038 is written twice, both times from constColorControl.
void dsmWriteRegisterImage(DsmPrivateContext* record) {
  writeRows(record, kImage);
  if ((record->hardwareCaps & QL_CAPS_GEOMETRY) != 0) writeRows(record, kGeometryImage);
  if ((record->hardwareCaps & QL_CAPS_TEXTURE) != 0) {
    // Written by hand because this group has one header and four data words, which the one-word
    // helper can't emit.
    DWORD* at = dsmCallStart(record);
    for (DWORD word : kTexCoordGroup) *at++ = word;
    // Until this store the five words are not part of the stream: the next group would start at
    // the old cmdPtr and overwrite them.
    record->cmdPtr = at;
  }
}
