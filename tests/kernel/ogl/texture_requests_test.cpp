// The texture-memory requests through the escape: answers and effects per
// sub-command, the round trip of every hardware format through texture
// memory, the caller's process as the only key, the end of a process, and
// the dump.
#include <sys/mman.h>

#include <functional>
#include <tuple>

#include "display/texel_lanes.h"
#include "texture_fixture.h"

namespace qltest {
namespace {

using TextureRequestTest = KxTextureTest;

// Each case makes one texture resident, marks it modified, reads it back and compares the result
// with what keptImage() predicts. Level images are laid out with margins of 4 texels, but only the
// level itself and its border ring, if it has one, survive the trip.
TEST_F(TextureRequestTest, MakeResidentLoadsEveryLevelAndItsBorderAndReadBackGivesThemBack) {
  struct Case {
    std::uint32_t dimension, w, h, d, format, levels;
    DWORD flags;
  };
  // The twelve 32 x 8 rows take formats 1 to 12 through a full chain: halving rounds up, so the
  // sizes run 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, which is six levels. The rest vary the dimension,
  // and the last two use sizes that are not powers of two, such as 7x5, 4x3, 2x2. Flag 0x2 gives
  // the texture its border ring.
  const Case cases[] = {
      {2, 32, 8, 0, 1, 6, 0x2},  {2, 32, 8, 0, 2, 6, 0},    {2, 32, 8, 0, 3, 6, 0x2}, {2, 32, 8, 0, 4, 6, 0x2},
      {2, 32, 8, 0, 5, 6, 0x2},  {2, 32, 8, 0, 6, 6, 0},    {2, 32, 8, 0, 7, 6, 0x2}, {2, 32, 8, 0, 8, 6, 0x2},
      {2, 32, 8, 0, 9, 6, 0x2},  {2, 32, 8, 0, 10, 6, 0},   {2, 32, 8, 0, 11, 6, 0x2}, {2, 32, 8, 0, 12, 6, 0x2},
      {1, 64, 0, 0, 1, 7, 0x2},  {1, 48, 0, 0, 9, 1, 0x2},  {3, 8, 4, 8, 1, 4, 0x2},  {3, 8, 8, 4, 4, 2, 0x2},
      {2, 25, 7, 0, 1, 1, 0x2},  {2, 7, 5, 0, 9, 3, 0x2},
  };
  // Each case runs once with DMA transfers and once through the port. The texture is removed at
  // the end of every case, so the next one starts without its record.
  for (const bool dma : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.dimension << "D " << c.w << "x" << c.h << "x" << c.d << " format "
                                        << c.format << (dma ? " DMA" : " port"));
      setTmDma(dma);
      auto t = texture(c.dimension, c.w, c.h, c.d, c.format, c.levels, c.flags);
      const INT slot = place(*t);
      ASSERT_NE(slot, -1);
      // Read back without the modified mark: nothing to read, no copy.
      EXPECT_EQ(firstDifference(readBack(*t), std::vector<std::byte>(t->image.size(), std::byte{0xA5})), -1);
      // Op 2 sets the modified mark, which is what makes the next read-back copy anything.
      EXPECT_EQ(slotOp(2, slot, t->message.handle), 1u);
      // The read-back rewrites the whole image, margins included. In level 0 of a 32-wide texture
      // with a border, 34 of the 40 texels in a row come back and the other 6 read as zero, not as
      // the 0xA5 the buffer started with.
      EXPECT_EQ(firstDifference(readBack(*t), t->keptImage()), -1);
      // A successful read-back also takes the mark away again, so the descriptor's count of
      // modified sub-slots is back to 0.
      EXPECT_EQ(tables().status[slot >> 4].modified, 0u);
      remove(*t);
      EXPECT_EQ(record(*t), nullptr);
    }
  }
  // These lists are looked at once, after all the cases, so a fault here does not say which case
  // caused it.
  EXPECT_TRUE(hw().streamFaults().empty());
  EXPECT_TRUE(hw().engineFaults().empty());
}

TEST_F(TextureRequestTest, DmaAndPortStoreTheSameTexels) {
  // A 2D texture of each packing, loaded once each way: the board's texel
  // memory holds the same values.
  for (const std::uint32_t format : {1u, 3u, 4u, 5u, 8u, 9u, 12u}) {
    SCOPED_TRACE(format);
    // Indexed by the loop's bool: seen[0] holds the port's texels, seen[1] those of DMA.
    std::vector<std::uint32_t> seen[2];
    for (const bool dma : {true, false}) {
      setTmDma(dma);
      auto t = texture(2, 64, 4, 0, format, 1);
      const INT slot = place(*t);
      ASSERT_NE(slot, -1);
      for (std::uint32_t y = 0; y < 4; ++y) {
        // A slot number is the descriptor in its upper bits and the sub-slot in its low four. The
        // 6 is the level's code, the base-2 logarithm of its larger side: 64 texels wide gives 6.
        for (std::uint32_t x = 0; x < 64; ++x) seen[dma].push_back(hw().texel(slot >> 4, slot & 15, 6, 0, x, y));
      }
      remove(*t);
    }
    EXPECT_EQ(seen[0], seen[1]);
    // The first texel is the client's, as the port's lane order stores it.
    const auto again = texture(2, 64, 4, 0, format, 1);
    // The texture is never created on the board. It only rebuilds the client's bytes, which come
    // out the same because the format, sizes and seed are the same.
    const std::vector<std::byte> image(again->image.begin(), again->image.end());
    std::uint32_t client = 0;
    // Texel (0, 0) lies behind the margins: a row is 64 + 8 = 72 texels, so it is texel 4 * 72 + 4
    // = 292 of the image, or byte 1168 for a 4-byte format.
    std::memcpy(&client, image.data() + (4 * 72 + 4) * bytesOfFormat(format), bytesOfFormat(format));
    const qlkx::TexelFormat& f = *qlkx::texelFormat(static_cast<std::int32_t>(format));
    // A texel narrower than 32 bits passes through the lane order at the top of the word, so it is
    // shifted up first and down again afterwards: by 16 for 2 bytes, by 24 for 1 byte.
    const std::uint32_t stored = qlTexelLanesApply(f.texelBytes == 4 ? client : client << (32 - 8 * f.texelBytes),
                                                   f.portLanes);
    EXPECT_EQ(seen[0][0], f.texelBytes == 4 ? stored : stored >> (32 - 8 * f.texelBytes));
  }
}

// The table covers the answers of create, make resident and slot op. For the first two 0 is
// success and 1 a refusal, while slot op answers 1 when the slot belongs to the named texture and
// 0 when it does not.
TEST_F(TextureRequestTest, EachSubCommandAnswersAsItShould) {
  auto kept = texture(2, 16, 16, 0, 1, 5);
  const INT keptSlot = place(*kept);
  ASSERT_NE(keptSlot, -1);
  struct Case {
    const char* what;
    std::function<ULONG()> request;
    ULONG answer;
  };
  // Starts from a message that would be accepted and changes one field, so that the refusal can
  // only come from that field. Nothing has to be removed afterwards, since a refused creation
  // leaves no record.
  auto bad = [&](auto change) {
    auto t = texture(2, 16, 16, 0, 1, 5);
    change(t->message);
    return create(*t);
  };
  // Never created, but kept alive for the whole test: its handle is the address of its object, so
  // it cannot coincide with the handle of the texture that was placed.
  auto unknown = texture(2, 16, 16, 0, 1, 5);
  // The requests run in the order of the table, and one pair depends on it: the slot is checked
  // for -1 after the refused make-resident. Six levels are too many for 16 x 16 because 16, 8, 4,
  // 2, 1 is already five. Slot 0xFFF is descriptor 255, sub-slot 15, while 4096 would be
  // descriptor 256. An op that is not known still answers 1, because the answer tells only that
  // the slot matched.
  const Case cases[] = {
      {"create", [&] { auto t = texture(2, 8, 8, 0, 1, 4); const ULONG a = create(*t); remove(*t); return a; }, 0},
      {"create, dimension 4", [&] { return bad([](DsmTextureMessage& m) { m.dimension = 4; }); }, 1},
      {"create, dimension 0", [&] { return bad([](DsmTextureMessage& m) { m.dimension = 0; }); }, 1},
      {"create, format 0", [&] { return bad([](DsmTextureMessage& m) { m.hwFormat = 0; }); }, 1},
      {"create, format 13", [&] { return bad([](DsmTextureMessage& m) { m.hwFormat = 13; }); }, 1},
      {"create, no level", [&] { return bad([](DsmTextureMessage& m) { m.levels = 0; }); }, 1},
      {"create, 17 levels", [&] { return bad([](DsmTextureMessage& m) { m.levels = 17; }); }, 1},
      {"create, a level of nothing", [&] { return bad([](DsmTextureMessage& m) { m.levels = 6; }); }, 1},
      {"create, width 0", [&] { return bad([](DsmTextureMessage& m) { m.width = 0; }); }, 1},
      {"make resident, unknown", [&] { return makeResident(*unknown); }, 1},
      {"unknown: slot -1", [&] { return static_cast<ULONG>(unknown->message.slot); }, static_cast<ULONG>(-1)},
      {"slot op, unknown slot", [&] { return slotOp(0, 0xFFF, unknown->message.handle); }, 0},
      {"slot op, slot -1", [&] { return slotOp(0, -1, kept->message.handle); }, 0},
      {"slot op, slot 4096", [&] { return slotOp(0, 4096, kept->message.handle); }, 0},
      {"slot op, other handle", [&] { return slotOp(0, keptSlot, unknown->message.handle); }, 0},
      {"slot op, other process", [&] { return slotOp(0, keptSlot, kept->message.handle, 0, process() + 1); }, 0},
      {"slot op", [&] { return slotOp(1, keptSlot, kept->message.handle); }, 1},
      {"slot op, an op it does not know", [&] { return slotOp(9, keptSlot, kept->message.handle); }, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.request(), c.answer) << c.what;
  EXPECT_EQ(record(*unknown), nullptr) << "refused creations leave no record";

  // Read back and delete of an unknown texture do nothing.
  EXPECT_EQ(firstDifference(readBack(*unknown), std::vector<std::byte>(unknown->image.size(), std::byte{0xA5})), -1);
  // Deleting a texture without a record must not give back blocks it never had, so the count of
  // free halves is compared around the request.
  const std::uint32_t halves = freeHalves();
  remove(*unknown);
  EXPECT_EQ(freeHalves(), halves);
  EXPECT_NE(record(*kept), nullptr);

  // The memory query, by what is fitted.
  for (const auto& [units, megabytes, answer] :
       {std::tuple{1u, 16u, 1u}, std::tuple{1u, 32u, 2u}, std::tuple{1u, 0u, 0u}, std::tuple{0u, 16u, 0u}}) {
    board::BoardKnobs knobs = hw().knobs();
    knobs.textureUnits = units;
    knobs.textureMemoryMB = megabytes;
    hw().setKnobs(knobs);
    QlHeaderOnlyPacket packet{};
    // Preset to a value that is no valid answer, so that a request which wrote nothing could not
    // pass for the rows expecting 0.
    QlWordOutput output{0xEEEE};
    ASSERT_TRUE(send<QLCMD_QUERY_TEXTURE_MEMORY>(client_, packet, &output, sizeof output).ok);
    EXPECT_EQ(output.value, answer) << units << " units, " << megabytes << " MB";
  }
}

// Op 0 marks a sub-slot in use, op 1 ends that, op 2 marks it modified and op 3 sets its priority.
// The descriptor's counts must follow the sub-slot's flags, so ops 0 to 2 are sent twice to show
// that a repeat does not count again.
TEST_F(TextureRequestTest, SlotOpsMarkTheSubSlotAndAStaleSlotChangesNothing) {
  auto t = texture(2, 16, 16, 0, 1, 5);
  const INT slot = place(*t);
  const unsigned d = static_cast<unsigned>(slot) >> 4;
  const unsigned s = static_cast<unsigned>(slot) & 15;
  // A reference into the live table, so the checks below see each request's effect without
  // fetching it again.
  const qlkx::DescriptorStatus& status = tables().status[d];
  const std::uint32_t counter = manager().useCounter;

  EXPECT_EQ(slotOp(0, slot, t->message.handle), 1u);
  EXPECT_EQ(slotOp(0, slot, t->message.handle), 1u);  // once only
  EXPECT_EQ(status.inUse, 1u);
  // The descriptor is stamped with the counter's value from before the request, and the counter
  // then moves on by one. The repeated op neither stamps nor counts again.
  EXPECT_EQ(tables().descriptors[d].stamp, counter);
  EXPECT_EQ(manager().useCounter, counter + 1);
  EXPECT_EQ(slotOp(2, slot, t->message.handle), 1u);
  EXPECT_EQ(slotOp(2, slot, t->message.handle), 1u);
  EXPECT_EQ(status.modified, 1u);
  EXPECT_EQ(slotOp(3, slot, t->message.handle, 0x1234), 1u);
  EXPECT_EQ(slotOp(3, slot, t->message.handle, 0x2345), 1u);  // every time
  // Unlike the other marks, the priority count rises with each request, even on the same sub-slot,
  // and the last priority given stays.
  EXPECT_EQ(status.prioritized, 2u);
  EXPECT_EQ(status.subSlots[s].priority, 0x2345u);
  EXPECT_EQ(status.subSlots[s].flags, qlkx::kStatusInUse | qlkx::kStatusModified | qlkx::kStatusPriority);
  EXPECT_EQ(slotOp(1, slot, t->message.handle), 1u);
  EXPECT_EQ(slotOp(1, slot, t->message.handle), 1u);
  // The second op 1 finds the mark already gone and leaves the count at 0 instead of wrapping
  // below it.
  EXPECT_EQ(status.inUse, 0u);

  // The texture goes and another takes its slot: the old slot is stale.
  remove(*t);
  auto other = texture(2, 16, 16, 0, 1, 5);
  // The rest of the test needs the slot to be reused. The old texture's object is still alive, so
  // the two handles differ and only the handle tells a stale request from a valid one.
  ASSERT_EQ(place(*other), slot);
  const qlkx::DescriptorStatus before = status;
  // All four ops are refused with 0, and the new occupant's status must stay as it was byte for
  // byte. Otherwise a late request could mark or reprioritize a texture that is not its own.
  for (DWORD op = 0; op < 4; ++op) EXPECT_EQ(slotOp(op, slot, t->message.handle, 7), 0u) << op;
  EXPECT_EQ(std::memcmp(&before, &status, sizeof before), 0);
}

TEST_F(TextureRequestTest, OnlyTheCallersTexturesAreFound) {
  auto mine = texture(2, 16, 16, 0, 1, 5);
  const INT slot = place(*mine);
  // Adds a record that belongs to no process and is filed under handle -1, so that the test can
  // also try to reach a texture of the extension itself.
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 2, 2, 512, 512), 1u);
  const std::uint32_t me = process();
  const std::uint32_t other = me + 1000;
  // From here on the requests come from the other process, although they go through the same
  // client context.
  qlp::setCurrentProcess(other);
  // The other process names the same handle, in messages claiming to be
  // mine: it reaches nothing of mine, nor the accumulation texture.
  auto forged = texture(2, 16, 16, 0, 1, 5);
  forged->message.handle = mine->message.handle;
  forged->message.processId = me;
  EXPECT_EQ(makeResident(*forged), 1u);
  EXPECT_EQ(firstDifference(readBack(*forged), std::vector<std::byte>(forged->image.size(), std::byte{0xA5})), -1);
  remove(*forged);
  // Slot, handle and the first process id are all correct here, and still the answer is 0: the id
  // in the packet cannot stand in for the caller's own.
  EXPECT_EQ(slotOp(1, slot, mine->message.handle, 0, me), 0u);
  EXPECT_EQ(slotOp(1, slot, mine->message.handle, 0, other), 0u);
  QlTextureReleaseProcessPacket release{};
  release.processId = me;
  EXPECT_TRUE(send<QLCMD_TEXTURE_RELEASE_PROCESS>(client_, release).ok);
  // Now the message names the handle of the accumulation texture. Neither the delete nor the
  // make-resident may find it, which the lookup under kNoProcess confirms further down.
  forged->message.handle = -1;
  forged->message.processId = 0xFFFFFFFF;
  remove(*forged);
  EXPECT_EQ(makeResident(*forged), 1u);
  qlp::setCurrentProcess(me);

  ASSERT_NE(record(*mine), nullptr);
  EXPECT_EQ(record(*mine)->slot, slot);
  EXPECT_NE(qlkx::findRecord(kx(), qlkx::kNoProcess, -1), nullptr);
  // The other process's creation went under its own id.
  qlp::setCurrentProcess(other);
  // The message still claims process 0xFFFFFFFF, yet the record appears under the process that
  // sent it. It shares handle -1 with the accumulation texture without a clash, because the
  // process is part of the key.
  EXPECT_EQ(create(*forged), 0u);
  qlp::setCurrentProcess(me);
  EXPECT_NE(qlkx::findRecord(kx(), other, -1), nullptr);
  qlp::endProcess(other);
  EXPECT_EQ(qlkx::findRecord(kx(), other, -1), nullptr);
}

// Both ways out, the release request and the end of the process, must bring the allocations, the
// free halves and the kernel memory back to the values taken before the first texture.
TEST_F(TextureRequestTest, TexturesGoWithTheirProcess) {
  const std::size_t memory = qlp::kernelAllocations(kOglTag);
  const std::uint32_t halves = freeHalves();
  const std::uint32_t me = process();
  for (const bool request : {true, false}) {
    SCOPED_TRACE(request ? "release request" : "process end");
    const std::uint32_t other = me + (request ? 1 : 2);
    qlp::setCurrentProcess(other);
    auto a = texture(2, 16, 16, 0, 1, 5);
    auto b = texture(1, 256, 0, 0, 9, 9);
    place(*a);
    place(*b);
    EXPECT_EQ(slotOp(2, a->message.slot, a->message.handle), 1u);
    readBack(*a);  // a kernel copy
    // Two textures, but one driver object: the owner is registered once for a process, not for
    // each texture.
    EXPECT_EQ(qlp::driverObjects(other), 1u);
    EXPECT_EQ(manager().allocations, 2u);
    if (request) {
      QlTextureReleaseProcessPacket release{};
      // Sent while the other process is still the current one, since a release that names a
      // process other than its caller has no effect. The switch back to this process therefore
      // comes after it.
      release.processId = other;
      EXPECT_TRUE(send<QLCMD_TEXTURE_RELEASE_PROCESS>(client_, release).ok);
    }
    qlp::setCurrentProcess(me);
    if (!request) qlp::endProcess(other);
    EXPECT_EQ(qlp::driverObjects(other), 0u);
    EXPECT_EQ(manager().allocations, 0u);
    EXPECT_EQ(freeHalves(), halves);
    EXPECT_EQ(qlp::kernelAllocations(kOglTag), memory);
  }
  // A release naming another process does nothing, to either's textures.
  const std::uint32_t other = me + 3;
  qlp::setCurrentProcess(other);
  auto theirs = texture(2, 16, 16, 0, 1, 5);
  place(*theirs);
  qlp::setCurrentProcess(me);
  auto mine = texture(2, 16, 16, 0, 1, 5);
  place(*mine);
  // Each process in turn names the other one, so both textures must still be there afterwards.
  for (const std::uint32_t caller : {me, other}) {
    qlp::setCurrentProcess(caller);
    QlTextureReleaseProcessPacket named{};
    named.processId = caller == me ? other : me;
    EXPECT_TRUE(send<QLCMD_TEXTURE_RELEASE_PROCESS>(client_, named).ok);
  }
  qlp::setCurrentProcess(me);
  EXPECT_NE(qlkx::findRecord(kx(), other, theirs->message.handle), nullptr);
  EXPECT_NE(record(*mine), nullptr);
  EXPECT_EQ(qlp::driverObjects(other), 1u);
  EXPECT_EQ(manager().allocations, 2u);
  remove(*mine);
  qlp::endProcess(other);
  // A release for a process without textures does nothing.
  QlTextureReleaseProcessPacket release{};
  release.processId = me;
  EXPECT_TRUE(send<QLCMD_TEXTURE_RELEASE_PROCESS>(client_, release).ok);
  EXPECT_EQ(qlp::kernelAllocations(kOglTag), memory);
}

// When the kernel copy cannot be allocated, the request still succeeds but the caller's buffer
// stays untouched. The mark has to survive that, or the modified texels would count as read and
// the retry would copy nothing.
TEST_F(TextureRequestTest, ReadBackWithoutMemoryForTheCopyKeepsTheModifiedMark) {
  auto t = texture(2, 16, 16, 0, 1, 5);
  const INT slot = place(*t);
  ASSERT_EQ(slotOp(2, slot, t->message.handle), 1u);
  // Set only after the texture is resident and marked, so that the read-back is the request that
  // meets the failure.
  qlp::failKernelAllocations(0, 1);
  EXPECT_EQ(firstDifference(readBack(*t), std::vector<std::byte>(t->image.size(), std::byte{0xA5})), -1);
  qlp::failKernelAllocations(0, 0);
  EXPECT_EQ(tables().status[slot >> 4].subSlots[slot & 15].flags & qlkx::kStatusModified, qlkx::kStatusModified);
  EXPECT_EQ(firstDifference(readBack(*t), t->keptImage()), -1);
}

// Creation writes into the client's own image here, so the test fills the images with 0xFF and
// looks for the bytes that changed.
TEST_F(TextureRequestTest, CreateMarksTheLevelImagesOfWide2DTextures) {
  // 4096 x 40: one level marked (4096 / 4096), rows 9 and 25 of its image
  // ((40 + 6) / 16 row groups), texels 3840 to 3955 of each.
  auto wide = texture(2, 4096, 40, 0, 1, 2, 0, 1, false);
  std::fill(wide->image.begin(), wide->image.end(), std::byte{0xFF});
  ASSERT_EQ(create(*wide), 0u);
  // Bytes in a row of level 0: 4096 texels and a margin of 4 on either side, 4 bytes each. The 48
  // rows walked below are the 40 of the level and its 8 margin rows.
  const std::size_t row = 4104 * 4;
  for (std::size_t r = 0; r < 48; ++r) {
    // Two texels more are checked on either side of the marked run, to catch a run that starts
    // early or ends late.
    for (std::size_t t = 3838; t < 3958; ++t) {
      const bool marked = (r == 9 || r == 25) && t >= 3840 && t < 3956;
      // A mark clears the lowest bit of the texel's fourth byte, 0xFF to 0xFE. The first byte must
      // stay as it was.
      ASSERT_EQ(wide->image[r * row + t * 4 + 3], static_cast<std::byte>(marked ? 0xFE : 0xFF)) << r << "," << t;
      ASSERT_EQ(wide->image[r * row + t * 4], std::byte{0xFF});
    }
  }
  EXPECT_EQ(wide->image[wide->offsets[1] + 9 * 2056 * 4 + 1900 * 4 + 3], std::byte{0xFF}) << "level 1 is not";
  // A narrower or lower texture is not marked; an image the caller cannot
  // write takes the fault answer and leaves no record.
  auto narrow = texture(2, 2048, 40, 0, 1, 1, 0, 1, false);
  std::fill(narrow->image.begin(), narrow->image.end(), std::byte{0xFF});
  ASSERT_EQ(create(*narrow), 0u);
  EXPECT_TRUE(std::all_of(narrow->image.begin(), narrow->image.end(), [](std::byte b) { return b == std::byte{0xFF}; }));
  // Wide enough to be marked, and its 16 rows give (16 + 6) / 16 = 1 row group, so creation has to
  // write to the image. The image has a mapping of its own, so the protection touches no other
  // data.
  auto readOnly = texture(2, 4096, 16, 0, 1, 1, 0, 1, false);
  mprotect(readOnly->image.data(), readOnly->image.size(), PROT_READ);
  readOnly->message.op = QL_TEXTURE_OP_CREATE;
  QlTextureMessagePacket packet{};
  packet.message = reinterpret_cast<ULONG_PTR>(&readOnly->message);
  QlWordOutput output{};
  QlEscapeOptions options;
  options.kernelContext = client_.id;
  // Sent without the message() helper, which expects the request to succeed, because here the
  // answer itself is of interest.
  EXPECT_EQ(qlSendOglCmd<QLCMD_TEXTURE_CREATE>(client_.dc, packet, &output, sizeof output, options).answer, 2);
  EXPECT_EQ(record(*readOnly), nullptr);
  mprotect(readOnly->image.data(), readOnly->image.size(), PROT_READ | PROT_WRITE);
}

// Each buffer is one word longer than the dump's size, and the guard at its end shows a write past
// it.
TEST_F(TextureRequestTest, TheDumpWritesItsThreeBuffersExactly) {
  auto t = texture(2, 16, 16, 0, 1, 5);
  const INT slot = place(*t);
  constexpr std::uint32_t kGuard = 0x5A5A5A5A;
  std::vector<std::uint32_t> descriptors(QL_TEXTURE_DUMP_DESCRIPTOR_WORDS + 1, kGuard);
  std::vector<std::byte> records(QL_TEXTURE_DUMP_RECORD_BYTES + 4, std::byte{0x5A});
  std::vector<std::uint32_t> blocks(QL_TEXTURE_DUMP_BLOCK_WORDS + 1, kGuard);
  QlTextureDumpStatePacket packet{};
  packet.descriptors = reinterpret_cast<ULONG_PTR>(descriptors.data());
  packet.records = reinterpret_cast<ULONG_PTR>(records.data());
  packet.blockMap = reinterpret_cast<ULONG_PTR>(blocks.data());
  ASSERT_TRUE(send<QLCMD_TEXTURE_DUMP_STATE>(client_, packet).ok);
  EXPECT_EQ(descriptors.back(), kGuard);
  EXPECT_EQ(blocks.back(), kGuard);
  EXPECT_EQ(records[QL_TEXTURE_DUMP_RECORD_BYTES], std::byte{0x5A});
  const unsigned d = static_cast<unsigned>(slot) >> 4;
  // A descriptor takes 53 words in the dump: its key, its occupancy and, from word 28, one word
  // for each of the 16 sub-slots, which must be 0 so that no kernel address reaches the caller.
  EXPECT_EQ(descriptors[53 * d], tables().descriptors[d].key);
  EXPECT_EQ(descriptors[53 * d + 1], tables().descriptors[d].occupancy);
  for (unsigned s = 0; s < 16; ++s) EXPECT_EQ(descriptors[53 * d + 28 + s], 0u) << "no kernel pointer";
  std::uint32_t words[8];
  // Records are 100 bytes each and lie in slot order, so the slot number alone finds a texture's
  // record.
  std::memcpy(words, records.data() + 100 * static_cast<std::size_t>(slot), sizeof words);
  EXPECT_EQ(words[0], process());
  EXPECT_EQ(words[1], static_cast<std::uint32_t>(t->message.handle));
  EXPECT_EQ(words[2], static_cast<std::uint32_t>(slot));
  EXPECT_EQ(words[5], 0u);
  EXPECT_EQ(words[6], 0u);
  for (unsigned b = 0; b < 128; ++b) EXPECT_EQ(blocks[b], tables().blocks.halves[b]);
  // A buffer that cannot be written takes the fault answer and writes
  // nothing.
  void* readOnly = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  packet.blockMap = reinterpret_cast<ULONG_PTR>(readOnly);
  // Refilled because the first dump has written here. This buffer is writable, so finding the
  // guard again shows that the dump writes to none of the three before it knows that all can be
  // written.
  std::fill(descriptors.begin(), descriptors.end(), kGuard);
  QlEscapeOptions options;
  options.kernelContext = client_.id;
  EXPECT_EQ(qlSendOglCmd<QLCMD_TEXTURE_DUMP_STATE>(client_.dc, packet, nullptr, 0, options).answer, 2);
  EXPECT_EQ(descriptors[0], kGuard);
  // The failed request must also let go of the buffers it had already secured.
  EXPECT_EQ(qlp::securedRanges(), 0u);
  munmap(readOnly, 4096);
}

TEST_F(TextureRequestTest, TheDumpHoldsOnlyTheCallersRecords) {
  auto mine = texture(2, 16, 16, 0, 1, 5);
  const INT mySlot = place(*mine);
  const std::uint32_t me = process();
  const std::uint32_t other = me + 1000;
  qlp::setCurrentProcess(other);
  auto theirs = texture(2, 16, 16, 0, 1, 5);
  const INT theirSlot = place(*theirs);
  qlp::setCurrentProcess(me);
  // With equal slots both records would be the same 100 bytes and the checks below would
  // contradict each other.
  ASSERT_NE(theirSlot, mySlot);
  std::vector<std::uint32_t> descriptors(QL_TEXTURE_DUMP_DESCRIPTOR_WORDS);
  std::vector<std::byte> records(QL_TEXTURE_DUMP_RECORD_BYTES, std::byte{0x5A});
  std::vector<std::uint32_t> blocks(QL_TEXTURE_DUMP_BLOCK_WORDS);
  QlTextureDumpStatePacket packet{};
  packet.descriptors = reinterpret_cast<ULONG_PTR>(descriptors.data());
  packet.records = reinterpret_cast<ULONG_PTR>(records.data());
  packet.blockMap = reinterpret_cast<ULONG_PTR>(blocks.data());
  ASSERT_TRUE(send<QLCMD_TEXTURE_DUMP_STATE>(client_, packet).ok);
  std::uint32_t word = 0;
  std::memcpy(&word, records.data() + 100 * static_cast<std::size_t>(mySlot), sizeof word);
  EXPECT_EQ(word, me);
  // Nothing of the other process's record (its id, handle or texel block)
  // reaches the caller.
  const auto theirs0 = records.begin() + 100 * static_cast<std::ptrdiff_t>(theirSlot);
  // The other process's place is skipped, not cleared: the caller's own fill is still there. A
  // caller that wants zeros in such places has to clear the buffer before the request.
  EXPECT_TRUE(std::all_of(theirs0, theirs0 + 100, [](std::byte b) { return b == std::byte{0x5A}; }));
  qlp::endProcess(other);
}

TEST_F(TextureRequestTest, ATextureOwnerKeepsTheImageInUse) {
  // The other process's owner outlives its last texture: its clean-up is
  // code of this image, so the image may not be reloaded under it.
  const std::uint32_t me = process();
  const std::uint32_t other = me + 1000;
  qlp::setCurrentProcess(other);
  auto theirs = texture(2, 16, 16, 0, 1, 5);
  place(*theirs);
  remove(*theirs);
  qlp::setCurrentProcess(me);
  ASSERT_EQ(manager().allocations, 0u);
  ASSERT_EQ(qlp::driverObjects(other), 1u);
  // With this client's context and window gone, the other process's owner is the one thing left
  // that can keep the image in use.
  EXPECT_TRUE(send<QLCMD_DELETE_CONTEXT>(client_).ok);
  qlp::destroyWindow(window_);
  EXPECT_EQ(qlkx::OglInUse(&KxWindowTest::record()), 1u);
  HDC desktop = GetDC(nullptr);
  // Asked through a screen device context, since the client's window no longer exists. The reload
  // answers 0 while the owner is registered.
  EXPECT_EQ(ExtEscape(desktop, QLESC_RELOAD_OPENGL, 0, nullptr, 0, nullptr), 0);
  // The end of the process runs the owner's clean-up, and after that nothing holds the image.
  qlp::endProcess(other);
  EXPECT_EQ(qlkx::OglInUse(&KxWindowTest::record()), 0u);
  ReleaseDC(nullptr, desktop);
}

}  // namespace
}  // namespace qltest
