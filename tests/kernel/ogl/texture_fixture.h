// Textures of a client on the booted display (1280 x 1024, 32 bits): the
// client's level images (margins of 4 texels, levels one after the other)
// and its texture object, built by hand as the device module would, and the
// texture requests sent with the shared sender. Tests read the manager's
// tables and the board's texture memory.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "context_fixture.h"
#include "dsm/dsm_texture_message.h"
#include "icd/ogl_texture.h"
#include "qlp/kernel.h"
#include "textures.h"

namespace qltest {

// Sizes of level k of a texture (halving, rounding up).
struct LevelSize {
  std::uint32_t w, h, d;
};
inline LevelSize levelSize(std::uint32_t w, std::uint32_t h, std::uint32_t d, unsigned level) {
  for (unsigned k = 0; k < level; ++k) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    d = (d + 1) / 2;
  }
  return {w, h, d};
}

// Client memory of its own mapping: pages that are never written cost
// nothing, so that textures as large as texture memory stay cheap.
class ClientBytes {
 public:
  ClientBytes() = default;
  ~ClientBytes() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  ClientBytes(const ClientBytes&) = delete;
  ClientBytes& operator=(const ClientBytes&) = delete;
  void resize(std::size_t size) {
    size_ = size;
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = at != MAP_FAILED ? static_cast<std::byte*>(at) : nullptr;
  }
  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::byte* begin() const { return data_; }
  std::byte* end() const { return data_ + size_; }
  std::byte& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

// A client texture: its message, its level images and its object.
struct ClientTexture {
  DsmTextureMessage message{};
  ClientBytes image;
  std::unique_ptr<OglTextureObject> object = std::make_unique<OglTextureObject>();
  std::vector<std::size_t> offsets;  // of each level in the image
  std::uint32_t margin = 4;
  std::uint32_t bytes = 4;

  std::uint32_t dimension() const { return message.dimension; }
  // The byte of texel (x, y, z) of a level (x, y, z from -margin).
  std::size_t at(unsigned level, std::int64_t x, std::int64_t y, std::int64_t z) const {
    const LevelSize s = levelSize(message.width, message.height, message.depth, level);
    const std::int64_t row = s.w + 2 * margin;
    const std::int64_t rows = dimension() == 1 ? 2 * margin + 1 : s.h + 2 * margin;
    const std::int64_t zz = dimension() == 3 ? z + margin : 0;
    const std::int64_t yy = dimension() == 1 ? margin : y + margin;
    return offsets[level] + static_cast<std::size_t>(((zz * rows + yy) * row + x + margin) * bytes);
  }
  // Whether (x, y, z) of the level is a texel texture memory keeps: the
  // level's own, and its border ring when the texture has a border.
  bool kept(unsigned level, std::int64_t x, std::int64_t y, std::int64_t z) const {
    const LevelSize s = levelSize(message.width, message.height, message.depth, level);
    const std::int64_t b = (message.flags & 0x2) != 0 ? 1 : 0;
    auto in = [&](std::int64_t v, std::uint32_t size) { return v >= -b && v < std::int64_t{size} + b; };
    return in(x, s.w) && (dimension() < 2 ? y == 0 : in(y, s.h)) && (dimension() < 3 ? z == 0 : in(z, s.d));
  }
  // The image as texture memory gives it back: kept texels, zeros elsewhere.
  std::vector<std::byte> keptImage() const {
    std::vector<std::byte> out(image.size(), std::byte{0});
    const std::int64_t m = margin;
    for (unsigned level = 0; level < message.levels; ++level) {
      const LevelSize s = levelSize(message.width, message.height, message.depth, level);
      for (std::int64_t z = dimension() == 3 ? -m : 0; z < (dimension() == 3 ? s.d + m : 1); ++z) {
        for (std::int64_t y = dimension() >= 2 ? -m : 0; y < (dimension() >= 2 ? s.h + m : 1); ++y) {
          for (std::int64_t x = -m; x < s.w + m; ++x) {
            if (!kept(level, x, y, z)) continue;
            const std::size_t i = at(level, x, y, z);
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(i), bytes, out.begin() + static_cast<std::ptrdiff_t>(i));
          }
        }
      }
    }
    return out;
  }
};

// The texel code that the device module gives a hardware format.
inline DWORD texelCodeOf(std::uint32_t format) {
  constexpr DWORD kCodes[] = {0, 1, 1, 3, 4, 5, 9, 7, 11, 6, 10, 8, 12};
  return kCodes[format];
}
inline std::uint32_t bytesOfFormat(std::uint32_t format) {
  constexpr std::uint32_t kBytes[] = {0, 4, 4, 4, 2, 2, 2, 2, 2, 1, 1, 1, 4};
  return kBytes[format];
}

// Where two images first differ (-1: nowhere), for short failure texts.
inline std::ptrdiff_t firstDifference(const std::vector<std::byte>& a, const std::vector<std::byte>& b) {
  if (a.size() != b.size()) return static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
  const auto at = std::mismatch(a.begin(), a.end(), b.begin());
  return at.first == a.end() ? -1 : at.first - a.begin();
}

class KxTextureTest : public KxAttachedTest {
 protected:
  static qlkx::TextureManager& manager() { return kx().textures; }
  static qlkx::TextureTables& tables() { return *kx().textures.tables; }
  static std::uint32_t process() { return qlp::currentProcess(); }

  // A texture of `levels` levels whose texel bytes count up from `seed`;
  // flags as the message has them (0x1 margins always).
  static std::unique_ptr<ClientTexture> texture(std::uint32_t dimension, std::uint32_t w, std::uint32_t h,
                                                std::uint32_t d, std::uint32_t format, std::uint32_t levels,
                                                DWORD flags = 0, std::uint8_t seed = 1, bool fill = true) {
    auto t = std::make_unique<ClientTexture>();
    t->bytes = bytesOfFormat(format);
    DsmTextureMessage& m = t->message;
    m.tag = QL_TEXTURE_MESSAGE_TAG;
    m.flags = flags | 0x1;
    m.processId = process();
    m.handle = reinterpret_cast<INT_PTR>(t->object.get());
    m.slot = -1;
    m.priority = 0x8000;
    m.levels = static_cast<WORD>(levels);
    m.dimension = static_cast<WORD>(dimension);
    m.width = static_cast<WORD>(w);
    m.height = static_cast<WORD>(dimension >= 2 ? h : 0);
    m.depth = static_cast<WORD>(dimension == 3 ? d : 0);
    m.hwFormat = static_cast<WORD>(format);
    std::size_t total = 0;
    OglTextureObject& object = *t->object;
    object.deviceHandle = m.handle;
    object.levelCount = static_cast<GLushort>(levels);
    for (unsigned k = 0; k < levels; ++k) {
      const LevelSize s = levelSize(w, dimension >= 2 ? h : 0, dimension == 3 ? d : 0, k);
      const std::size_t rows = dimension == 1 ? 9 : s.h + 8;
      const std::size_t slices = dimension == 3 ? s.d + 8 : 1;
      t->offsets.push_back(total);
      total += (s.w + 8) * rows * slices * t->bytes;
      object.levels[k].texelFormat = texelCodeOf(format);
      object.levels[k].width = static_cast<GLushort>(s.w);
      object.levels[k].height = static_cast<GLushort>(s.h);
      object.levels[k].depth = static_cast<GLushort>(s.d);
    }
    t->image.resize(total);
    if (fill) {
      for (std::size_t i = 0; i < total; ++i) t->image[i] = static_cast<std::byte>(seed + i * 7 + (i >> 8));
    }
    m.texelBlock = reinterpret_cast<ULONG_PTR>(t->image.data());
    for (unsigned k = 0; k < levels; ++k) object.levels[k].image = t->image.data() + t->offsets[k];
    return t;
  }

  template <DWORD SubCommand>
  ULONG message(DsmTextureMessage& m, DWORD op) {
    m.op = op;
    QlTextureMessagePacket packet{};
    packet.message = reinterpret_cast<ULONG_PTR>(&m);
    QlWordOutput output{0xEEEE};
    const QlEscapeOutcome outcome = send<SubCommand>(client_, packet, &output, sizeof output);
    EXPECT_TRUE(outcome.ok) << SubCommand;
    return output.value;
  }
  ULONG create(ClientTexture& t) { return message<QLCMD_TEXTURE_CREATE>(t.message, QL_TEXTURE_OP_CREATE); }
  ULONG makeResident(ClientTexture& t) {
    return message<QLCMD_TEXTURE_MAKE_RESIDENT>(t.message, QL_TEXTURE_OP_MAKE_RESIDENT);
  }
  // Created and made resident; the slot.
  INT place(ClientTexture& t) {
    EXPECT_EQ(create(t), 0u);
    EXPECT_EQ(makeResident(t), 0u);
    return t.message.slot;
  }
  // Read back into a fresh buffer of the image's size.
  std::vector<std::byte> readBack(ClientTexture& t) {
    std::vector<std::byte> out(t.image.size(), std::byte{0xA5});
    DsmTextureMessage m = t.message;
    m.flags = 0;
    m.texelBlock = reinterpret_cast<ULONG_PTR>(out.data());
    message<QLCMD_TEXTURE_READ_BACK>(m, QL_TEXTURE_OP_READ_BACK);
    return out;
  }
  void remove(ClientTexture& t) {
    DsmTextureMessage m = t.message;
    m.flags = 0;
    message<QLCMD_TEXTURE_DELETE>(m, QL_TEXTURE_OP_DELETE);
  }
  DWORD slotOp(DWORD op, INT slot, INT_PTR handle, DWORD priority = 0, DWORD processId = 0) {
    QlTextureSlotOpPacket packet{};
    packet.op = op;
    packet.slot = slot;
    packet.processId = processId != 0 ? processId : process();
    packet.handle = handle;
    packet.priority = priority;
    QlWordOutput output{0xEEEE};
    EXPECT_TRUE(send<QLCMD_TEXTURE_SLOT_OP>(client_, packet, &output, sizeof output).ok);
    return output.value;
  }

  // The record of a client texture.
  qlkx::TextureRecord* record(const ClientTexture& t) {
    return qlkx::findRecord(kx(), process(), t.message.handle);
  }
  // Free halves and the record count of processes.
  static std::uint32_t freeHalves() { return tables().blocks.freeHalves; }
  void setTmDma(bool on) { manager().dmaTransfers = on; }
};

}  // namespace qltest
