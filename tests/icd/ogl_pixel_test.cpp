// Pixel state: the setters with their rounding and refusals, what they tell
// the device module and mark, the pixel maps with their sizes and value
// conversions, and the read buffer resolved against the visual.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "core/ogl_pixel.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using icdtest::CountingHeap;
using icdtest::values;
using icdtest::Values;
using Texts = std::vector<std::string>;
using Codes = std::set<DWORD>;

// NaN compares unequal to itself, so an expected list that holds it can't be checked with
// EXPECT_EQ; the loop of the first test asks std::isnan instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The accessors read the context's pixel state directly instead of querying it through GL. They
// return references into live state, so a value has to be read after the call under test and not
// kept from before it.
class PixelState : public icdtest::StateTest {
 protected:
  const PixelStoreBlock& pack() const { return ogl->pixel.store.pack; }
  const PixelStoreBlock& unpack() const { return ogl->pixel.store.unpack; }
  const PixelTransferBlock& transfer() const { return ogl->pixel.transfer; }
  // The map enums are consecutive, so the offset from GL_PIXEL_MAP_I_TO_I is the array index:
  // GL_PIXEL_MAP_I_TO_R is 0x0C72, which minus 0x0C70 gives entry 2. There is no range check here,
  // so pass only one of the ten map names.
  const PixelMapEntry& map(GLenum which) const { return ogl->pixel.maps.maps[which - GL_PIXEL_MAP_I_TO_I]; }
  // Reads the entries as GLint, which fits only I_TO_I and S_TO_S, the two maps that hold
  // integers. On any other map it would return the bit patterns of floats.
  Values intMap(GLenum which) const {
    const PixelMapEntry& m = map(which);
    Values out;
    for (INT i = 0; i < m.size; ++i) out.push_back(static_cast<const GLint*>(m.values)[i]);
    return out;
  }
  // The counterpart of intMap for the maps that hold GLfloat entries. Both copy the entries out,
  // so the result stays valid when a later glPixelMap replaces the array.
  Values floatMap(GLenum which) const {
    const PixelMapEntry& m = map(which);
    Values out;
    for (INT i = 0; i < m.size; ++i) out.push_back(static_cast<const GLfloat*>(m.values)[i]);
    return out;
  }
};

// Each step on the state the steps before left: the error, the stored
// value, the transfer mask, what the module was told and whether the
// transfer change was marked.
TEST_F(PixelState, SettersStoreTellAndMark) {
  const Codes kTransfer = {PCM_CHANGE_PIXEL_TRANSFER};
  struct Step {
    const char* what;
    std::function<void()> call;
    GLenum error;
    // A function rather than a value, because the whole table is built before the first call runs;
    // the state must be read after the step's own call.
    std::function<Values()> stored;
    Values expected;
    // The complete mask after the step, not the bits it adds. Bits set by earlier steps therefore
    // reappear in later rows until something clears them.
    DWORD transferOps;
    Texts texts;
    Codes marks;
  };
  // The order of the rows matters. Inserting, removing or moving a step that succeeds changes the
  // stored values and masks that later rows expect, and may turn a change into a repeat that the
  // module isn't told about.
  const Step steps[] = {
      // glPixelStore.
      {"alignment 3", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 3); }, GL_INVALID_VALUE,
       [this] { return values(unpack().alignment); }, {4}, 0, {}, {}},
      {"alignment 8", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 8); }, GL_NO_ERROR,
       [this] { return values(unpack().alignment, pack().alignment); }, {8, 4}, 0, {"pixelStateChanged(0)"}, {}},
      {"alignment 8 again", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 8); }, GL_NO_ERROR,
       [this] { return values(unpack().alignment); }, {8}, 0, {}, {}},
      {"pack alignment 2.5 rounds to 3", [] { glPixelStoref(GL_PACK_ALIGNMENT, 2.5f); }, GL_INVALID_VALUE,
       [this] { return values(pack().alignment); }, {4}, 0, {}, {}},
      {"row length 2.5 rounds to 3", [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, 2.5f); }, GL_NO_ERROR,
       [this] { return values(unpack().rowLength); }, {3}, 0, {"pixelStateChanged(0)"}, {}},
      {"row length -2.5 rounds to -3", [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, -2.5f); }, GL_INVALID_VALUE,
       [this] { return values(unpack().rowLength); }, {3}, 0, {}, {}},
      {"row length -0.4 rounds to 0", [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, -0.4f); }, GL_NO_ERROR,
       [this] { return values(unpack().rowLength); }, {0}, 0, {"pixelStateChanged(0)"}, {}},
      {"a huge float saturates", [] { glPixelStoref(GL_PACK_SKIP_ROWS, 1e30f); }, GL_NO_ERROR,
       [this] { return values(pack().skipRows); }, {INT_MAX}, 0, {"pixelStateChanged(0)"}, {}},
      {"-1e30 is negative", [] { glPixelStoref(GL_PACK_SKIP_ROWS, -1e30f); }, GL_INVALID_VALUE,
       [this] { return values(pack().skipRows); }, {INT_MAX}, 0, {}, {}},
      {"skip pixels -1", [] { glPixelStorei(GL_PACK_SKIP_PIXELS, -1); }, GL_INVALID_VALUE,
       [this] { return values(pack().skipPixels); }, {0}, 0, {}, {}},
      {"the 3D modes", [] {
         // Four different modes with four different values show that no two of them share a field.
         // Each call changes its own field, hence four messages in the expected list.
         glPixelStorei(GL_PACK_SKIP_IMAGES_EXT, 1);
         glPixelStorei(GL_PACK_IMAGE_HEIGHT_EXT, 2);
         glPixelStorei(GL_UNPACK_SKIP_IMAGES_EXT, 3);
         glPixelStorei(GL_UNPACK_IMAGE_HEIGHT_EXT, 4);
       }, GL_NO_ERROR,
       [this] { return values(pack().skipImages, pack().imageHeight, unpack().skipImages, unpack().imageHeight); },
       {1, 2, 3, 4}, 0, {"pixelStateChanged(0)", "pixelStateChanged(0)", "pixelStateChanged(0)",
                         "pixelStateChanged(0)"}, {}},
      {"swap bytes 7", [] { glPixelStorei(GL_PACK_SWAP_BYTES, 7); }, GL_NO_ERROR,
       [this] { return values(pack().swapBytes, unpack().swapBytes); }, {1, 0}, 0, {"pixelStateChanged(0)"}, {}},
      {"swap bytes -0.0 is 0", [] { glPixelStoref(GL_PACK_SWAP_BYTES, -0.0f); }, GL_NO_ERROR,
       [this] { return values(pack().swapBytes); }, {0}, 0, {"pixelStateChanged(0)"}, {}},
      {"lsb first 0.25 is 1", [] { glPixelStoref(GL_UNPACK_LSB_FIRST, 0.25f); }, GL_NO_ERROR,
       [this] { return values(unpack().lsbFirst); }, {1}, 0, {"pixelStateChanged(0)"}, {}},
      {"an unknown mode", [] { glPixelStorei(GL_PACK_ALIGNMENT + 1, 1); }, GL_INVALID_ENUM,
       [] { return Values{}; }, {}, 0, {}, {}},
      {"an unknown mode as float", [] { glPixelStoref(GL_MAP_COLOR, 1.0f); }, GL_INVALID_ENUM,
       [] { return Values{}; }, {}, 0, {}, {}},

      // glPixelTransfer.
      {"GL_ZOOM_X is no transfer mode", [] { glPixelTransferf(GL_ZOOM_X, 2.0f); }, GL_INVALID_ENUM,
       [this] { return values(transfer().zoom); }, {1, 1}, 0, {}, {}},
      {"index shift -1.5 rounds to -2", [] { glPixelTransferf(GL_INDEX_SHIFT, -1.5f); }, GL_NO_ERROR,
       [this] { return values(transfer().indexShift); }, {-2}, QL_TRANSFER_INDEX_SHIFT, {"pixelStateChanged(1)"},
       kTransfer},
      {"index offset 1e30 saturates", [] { glPixelTransferf(GL_INDEX_OFFSET, 1e30f); }, GL_NO_ERROR,
       [this] { return values(transfer().indexOffset); }, {INT_MAX}, 0x3000, {"pixelStateChanged(1)"}, kTransfer},
      {"index offset 0", [] { glPixelTransferi(GL_INDEX_OFFSET, 0); }, GL_NO_ERROR,
       [this] { return values(transfer().indexOffset); }, {0}, 0x1000, {"pixelStateChanged(1)"}, kTransfer},
      {"red scale at its value: marked, not told", [] { glPixelTransferf(GL_RED_SCALE, 1.0f); }, GL_NO_ERROR,
       [this] { return values(transfer().transferScaleBias[QL_RED_SCALE]); }, {1}, 0x1000, {}, kTransfer},
      {"red scale 2", [] { glPixelTransferf(GL_RED_SCALE, 2.0f); }, GL_NO_ERROR,
       [this] { return values(transfer().transferScaleBias[QL_RED_SCALE]); }, {2}, 0x1004, {"pixelStateChanged(1)"},
       kTransfer},
      {"depth bias -0 equals 0", [] { glPixelTransferf(GL_DEPTH_BIAS, -0.0f); }, GL_NO_ERROR,
       [this] { return values(transfer().transferScaleBias[QL_DEPTH_BIAS]); }, {0}, 0x1004, {}, kTransfer},
      {"blue bias a denormal", [] { glPixelTransferf(GL_BLUE_BIAS, std::numeric_limits<float>::denorm_min()); },
       GL_NO_ERROR, [this] { return values(transfer().transferScaleBias[QL_BLUE_BIAS] > 0); }, {1}, 0x1204,
       {"pixelStateChanged(1)"}, kTransfer},
      {"alpha scale NaN", [] { glPixelTransferf(GL_ALPHA_SCALE, kNaN); }, GL_NO_ERROR,
       [] { return Values{}; }, {}, 0x1224, {"pixelStateChanged(1)"}, kTransfer},
      {"the other scales and biases", [] {
         // The mask enters as 0x1224: red scale 0x4, alpha scale 0x20, blue bias 0x200 and index
         // shift 0x1000. The six calls add six bits, together 0x5D8, which gives 0x17FC. Depth
         // bias is still 0, so its bit stays clear.
         glPixelTransferf(GL_GREEN_SCALE, 0.5f);
         glPixelTransferf(GL_GREEN_BIAS, 0.5f);
         glPixelTransferf(GL_BLUE_SCALE, 0.5f);
         glPixelTransferf(GL_ALPHA_BIAS, 0.5f);
         glPixelTransferf(GL_DEPTH_SCALE, 0.5f);
         glPixelTransferf(GL_RED_BIAS, 0.5f);
       }, GL_NO_ERROR, [this] { return values(transfer().transferScaleBias); },
       {2, 0.5, 0.5, 0.5, 0.5, std::numeric_limits<float>::denorm_min(), kNaN, 0.5, 0.5, 0}, 0x17FC, Texts(6, "pixelStateChanged(1)"), kTransfer},
      {"scales and biases back", [] {
         // Each of the five scales differs from 1 at this point, alpha being NaN, so each call is
         // a change that the module hears about.
         for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE, GL_DEPTH_SCALE}) {
           glPixelTransferf(scale, 1.0f);
         }
         // Depth bias is left out because it is already 0. The other four do change, blue from a
         // denormal, so five scales and four biases make the nine expected messages. The mask
         // falls back to 0x1000, as the index shift is still -2.
         for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) glPixelTransferf(bias, 0.0f);
       }, GL_NO_ERROR, [] { return Values{}; }, {}, 0x1000, Texts(9, "pixelStateChanged(1)"), kTransfer},
      {"map colour 5", [] { glPixelTransferi(GL_MAP_COLOR, 5); }, GL_NO_ERROR,
       [this] { return values(transfer().mapColor); }, {1}, 0x1001, {"pixelStateChanged(1)"}, kTransfer},
      {"map stencil -0.0 is off", [] { glPixelTransferf(GL_MAP_STENCIL, -0.0f); }, GL_NO_ERROR,
       [this] { return values(transfer().mapStencil); }, {0}, 0x1001, {}, kTransfer},
      {"map stencil -0.5 is on", [] { glPixelTransferf(GL_MAP_STENCIL, -0.5f); }, GL_NO_ERROR,
       [this] { return values(transfer().mapStencil); }, {1}, 0x1003, {"pixelStateChanged(1)"}, kTransfer},

      // glPixelZoom.
      {"zoom 2, 1", [] { glPixelZoom(2.0f, 1.0f); }, GL_NO_ERROR,
       [this] { return values(transfer().zoom, transfer().zoomActive); }, {2, 1, 1}, 0x1003, {"pixelStateChanged(3)"},
       kTransfer},
      {"zoom 2, 1 again", [] { glPixelZoom(2.0f, 1.0f); }, GL_NO_ERROR,
       [this] { return values(transfer().zoom, transfer().zoomActive); }, {2, 1, 1}, 0x1003, {}, {}},
      {"zoom 1, 1", [] { glPixelZoom(1.0f, 1.0f); }, GL_NO_ERROR,
       [this] { return values(transfer().zoom, transfer().zoomActive); }, {1, 1, 0}, 0x1003, {"pixelStateChanged(3)"},
       kTransfer},

      // glPixelMap: told and marked after every call.
      {"I_TO_R of 3", [] { const GLfloat v[3] = {}; glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, v); }, GL_INVALID_VALUE,
       [this] { return floatMap(GL_PIXEL_MAP_I_TO_R); }, {0}, 0x1003, {"pixelStateChanged(2)"}, kTransfer},
      {"R_TO_R of 3", [] { const GLfloat v[3] = {0.25f, 0.5f, 2.0f}; glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, v); },
       GL_NO_ERROR, [this] { return floatMap(GL_PIXEL_MAP_R_TO_R); }, {0.25, 0.5, 2}, 0x1003,
       {"pixelStateChanged(2)"}, kTransfer},
      {"S_TO_S of 6", [] { const GLuint v[6] = {}; glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 6, v); }, GL_INVALID_VALUE,
       [this] { return intMap(GL_PIXEL_MAP_S_TO_S); }, {0}, 0x1003, {"pixelStateChanged(2)"}, kTransfer},
      {"size 0", [] { glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 0, nullptr); }, GL_INVALID_VALUE,
       [this] { return floatMap(GL_PIXEL_MAP_A_TO_A); }, {0}, 0x1003, {"pixelStateChanged(2)"}, kTransfer},
      {"size 65537", [] { glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 65537, nullptr); }, GL_INVALID_VALUE,
       [this] { return values(map(GL_PIXEL_MAP_A_TO_A).size); }, {1}, 0x1003, {"pixelStateChanged(2)"}, kTransfer},
      {"size 65536", [] {
         // The largest size accepted, one below the refused 65537. It is also a power of two,
         // which maps indexed by colour or stencil index require; that is why I_TO_R of 3 fails
         // while R_TO_R of 3 is stored.
         const std::vector<GLushort> v(65536, 65535);
         glPixelMapusv(GL_PIXEL_MAP_I_TO_A, 65536, v.data());
       }, GL_NO_ERROR,
       [this] {
         // The size and the two end entries stand for all 65536. Unsigned shorts are scaled to the
         // range 0 to 1 in a float map, so 65535 arrives as 1.
         const Values m = floatMap(GL_PIXEL_MAP_I_TO_A);
         return values(m.size(), m.front(), m.back());
       }, {65536, 1, 1}, 0x1003, {"pixelStateChanged(2)"}, kTransfer},
      {"no such map", [] { const GLfloat v[1] = {}; glPixelMapfv(GL_PIXEL_MAP_A_TO_A + 1, 1, v); }, GL_INVALID_ENUM,
       [] { return Values{}; }, {}, 0x1003, {"pixelStateChanged(2)"}, kTransfer},
      {"floats into I_TO_I", [] {
         // The results fit adding a half and cutting towards zero: 1.6 becomes 2.1 and then 2,
         // -1.6 becomes -1.1 and then -1, -0.4 becomes 0.1 and then 0. This differs from
         // glPixelStoref, where -2.5 goes to -3. Values beyond the integer range saturate.
         const GLfloat v[4] = {1.6f, -1.6f, 1e30f, -0.4f};
         glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 4, v);
       }, GL_NO_ERROR, [this] { return intMap(GL_PIXEL_MAP_I_TO_I); }, {2, -1, INT_MAX, 0}, 0x1003,
       {"pixelStateChanged(2)"}, kTransfer},
      {"unsigned ints into a float map and S_TO_S", [] {
         // The same input goes to both kinds of map. The float map scales 0xFFFFFFFF to 1, while
         // S_TO_S keeps the 32 bits unchanged, so they read back as -1 through GLint.
         const GLuint v[2] = {0xFFFFFFFFu, 0};
         glPixelMapuiv(GL_PIXEL_MAP_G_TO_G, 2, v);
         glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 2, v);
       }, GL_NO_ERROR,
       [this] {
         // Joins both maps into one list, the float map first, so that the expected row reads 1, 0
         // and then -1, 0.
         Values out = floatMap(GL_PIXEL_MAP_G_TO_G);
         for (double v : intMap(GL_PIXEL_MAP_S_TO_S)) out.push_back(v);
         return out;
       }, {1, 0, -1, 0}, 0x1003, Texts(2, "pixelStateChanged(2)"), kTransfer},
      {"unsigned shorts into I_TO_I and a float map", [] {
         // An index map keeps unsigned shorts as whole numbers, whereas a float map divides them
         // by 65535. 32768 is just over the middle and becomes about 0.5000076. I_TO_I also
         // shrinks here, from the four entries of the earlier step to two.
         const GLushort v[2] = {65535, 32768};
         glPixelMapusv(GL_PIXEL_MAP_I_TO_I, 2, v);
         glPixelMapusv(GL_PIXEL_MAP_B_TO_B, 2, v);
       }, GL_NO_ERROR,
       [this] {
         Values out = intMap(GL_PIXEL_MAP_I_TO_I);
         for (double v : floatMap(GL_PIXEL_MAP_B_TO_B)) out.push_back(v);
         return out;
       }, {65535, 32768, 1, static_cast<float>(32768 * 0.000015259021896696422)}, 0x1003,
       Texts(2, "pixelStateChanged(2)"), kTransfer},
  };
  // Only the record of messages and marks is cleared between steps. The pixel state carries over,
  // which is what lets a row repeat a value and expect silence.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    module().clear();
    forgetMarks();
    step.call();
    EXPECT_EQ(error(), step.error);
    const Values stored = step.stored();
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(stored.size(), step.expected.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (std::isnan(step.expected[i])) {
        EXPECT_TRUE(std::isnan(stored[i]));
      } else {
        // Compares by value, so -0.0 and 0 count as equal; the depth bias row relies on that.
        EXPECT_EQ(stored[i], step.expected[i]) << "value " << i;
      }
    }
    // Checked for every step, also for the glPixelStore rows and the refused ones, so a setter
    // that touches the mask by mistake shows up at once.
    EXPECT_EQ(transfer().transferOps, step.transferOps);
    EXPECT_EQ(module().texts(), step.texts);
    EXPECT_EQ(marked(), step.marks);
  }
}

// Between glBegin and glEnd every setter is refused; nothing is stored,
// told or marked.
TEST_F(PixelState, SettersAreRefusedBetweenBeginAndEnd) {
  // The size and values are acceptable for R_TO_R, as are the arguments of the other calls. The
  // begin state is thus the only ground for refusing them.
  const GLfloat entries[2] = {0.5f, 0.5f};
  const std::function<void()> calls[] = {
      [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },
      [] { glPixelStoref(GL_PACK_ROW_LENGTH, 5.0f); },
      [] { glPixelTransferf(GL_RED_SCALE, 2.0f); },
      [] { glPixelTransferi(GL_MAP_COLOR, 1); },
      [&] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, entries); },
      [] { glPixelZoom(2.0f, 2.0f); },
      [] { glReadBuffer(GL_FRONT); },
  };
  // A copy of the whole block, compared byte by byte at the end. For the pixel maps this covers
  // the size and the address of the array, not the entries behind the address.
  const OglPixelState before = ogl->pixel;
  for (const auto& call : calls) {
    // The begin state is entered and left around each call, so every setter meets it afresh and
    // the error is read outside it.
    insideBegin(true);
    call();
    insideBegin(false);
    EXPECT_EQ(error(), GL_INVALID_OPERATION);
  }
  EXPECT_EQ(std::memcmp(&ogl->pixel, &before, sizeof before), 0);
  EXPECT_EQ(module().texts(), Texts{});
  EXPECT_EQ(marked(), Codes{});
}

// The new array is allocated before the old one goes: without memory the
// map keeps its size and entries, and the module is told as after every
// call.
TEST_F(PixelState, APixelMapWithoutMemoryKeepsTheOldMap) {
  // I_TO_G takes only powers of two; 4 and 512 both qualify, so the second call gets past the size
  // check and reaches the allocation.
  const GLfloat four[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  glPixelMapfv(GL_PIXEL_MAP_I_TO_G, 4, four);
  // The address is remembered because equal entries alone would not tell the kept array from a
  // fresh copy of it.
  const void* array = map(GL_PIXEL_MAP_I_TO_G).values;
  // The successful first call has told the module and left its mark too; without clearing both,
  // the checks at the end would count that call.
  module().clear();
  forgetMarks();
  const std::vector<GLfloat> big(512, 0.5f);
  // 512 floats of 4 bytes make 2048 bytes, the size of the new array. It has to go back to 0
  // straight after the call, or it would stay in force for whatever allocates next.
  CountingHeap::state().failSize = big.size() * sizeof(GLfloat);
  glPixelMapfv(GL_PIXEL_MAP_I_TO_G, 512, big.data());
  CountingHeap::state().failSize = 0;
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(map(GL_PIXEL_MAP_I_TO_G).values, array);
  // The expected numbers carry the f suffix since the map holds single precision: 0.1f widened to
  // double is not equal to 0.1.
  EXPECT_EQ(floatMap(GL_PIXEL_MAP_I_TO_G), (Values{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(module().texts(), Texts{"pixelStateChanged(2)"});
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_PIXEL_TRANSFER});
}

// Each mode against single- and double-buffered, mono and stereo visuals,
// and the auxiliary buffers against their count.
TEST_F(PixelState, TheReadBufferIsResolvedAgainstTheVisual) {
  // GL enums used here fit in 16 bits, so bit 16 is free to mean that the call is refused and the
  // low half is the error. 0x10502 therefore expects GL_INVALID_OPERATION and the sentinel left in
  // place.
  constexpr GLenum kOp = 0x10000 | GL_INVALID_OPERATION;
  constexpr GLenum kEnum = 0x10000 | GL_INVALID_ENUM;
  struct Case {
    GLenum mode;
    GLenum resolved[4];  // single mono, single stereo, double mono, double stereo
  };
  // GL_INVALID_OPERATION answers a buffer that GL knows but this visual lacks. GL_INVALID_ENUM
  // answers a value that is no read buffer on any visual, which includes GL_NONE and
  // GL_FRONT_AND_BACK here.
  const Case cases[] = {
      {GL_FRONT_LEFT, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT}},
      {GL_FRONT_RIGHT, {kOp, GL_FRONT_RIGHT, kOp, GL_FRONT_RIGHT}},
      {GL_BACK_LEFT, {kOp, kOp, GL_BACK_LEFT, GL_BACK_LEFT}},
      {GL_BACK_RIGHT, {kOp, kOp, kOp, GL_BACK_RIGHT}},
      {GL_FRONT, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT}},
      {GL_LEFT, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT}},
      {GL_BACK, {kOp, kOp, GL_BACK_LEFT, GL_BACK_LEFT}},
      {GL_RIGHT, {kOp, GL_FRONT_RIGHT, kOp, GL_FRONT_RIGHT}},
      {GL_FRONT_AND_BACK, {kEnum, kEnum, kEnum, kEnum}},
      {GL_NONE, {kEnum, kEnum, kEnum, kEnum}},
      {GL_AUX0 + 4, {kEnum, kEnum, kEnum, kEnum}},
      {GL_FRONT_LEFT - 1, {kEnum, kEnum, kEnum, kEnum}},
  };
  // Differs from every mode in the tables, so a field that still holds it was not written by the
  // call.
  constexpr GLenum kSentinel = 0xBEEF;
  // The number doubles as the column of Case::resolved: bit 0 is stereo and bit 1 is double
  // buffering, so visual 2 is double mono.
  for (int visual = 0; visual < 4; ++visual) {
    const bool stereo = (visual & 1) != 0;
    const bool doubleBuffered = (visual & 2) != 0;
    for (int aux : {0, 1, 4}) {
      SCOPED_TRACE(testing::Message() << (doubleBuffered ? "double" : "single") << (stereo ? " stereo" : " mono")
                                      << ", " << aux << " auxiliary buffers");
      // An ASSERT inside a helper leaves only the helper. This wrapper ends the test as well, so
      // that no mode is checked against a format that was not set up.
      ASSERT_NO_FATAL_FAILURE(useFormat([&](PIXELFORMATDESCRIPTOR& f) {
        f.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffered ? PFD_DOUBLEBUFFER : 0) |
                    (stereo ? PFD_STEREO : 0);
        f.cAuxBuffers = static_cast<BYTE>(aux);
      }));
      auto check = [&](GLenum mode, GLenum expected) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode);
        // Both fields start from the sentinel before each mode. Otherwise a refused call would
        // leave the result of the previous mode, which could happen to equal the expected one.
        _qlOgl_applyReadBuffer(context, kSentinel, kSentinel);
        glReadBuffer(mode);
        const bool refused = (expected & 0x10000) != 0;
        EXPECT_EQ(error(), refused ? expected & 0xFFFF : GL_NO_ERROR);
        EXPECT_EQ(transfer().readBuffer, refused ? kSentinel : expected);
        // The requested mode is kept as the client gave it, next to the buffer it resolves to:
        // GL_BACK on a double-buffered visual stores GL_BACK here and GL_BACK_LEFT in readBuffer.
        EXPECT_EQ(transfer().readBufferRequested, refused ? kSentinel : mode);
      };
      for (const Case& c : cases) check(c.mode, c.resolved[visual]);
      // With one auxiliary buffer GL_AUX0 resolves to itself, while the next three give
      // GL_INVALID_OPERATION. GL_AUX0 + 4, in the table above, is outside the enum range and fails
      // differently.
      for (GLenum i = 0; i < 4; ++i) check(GL_AUX0 + i, static_cast<int>(i) < aux ? GL_AUX0 + i : kOp);
    }
  }
}

// The first read of a buffer the device lacks allocates it in software and
// tells the module once; a new argument naming the same buffer is stored
// without telling the module.
TEST_F(PixelState, TheReadBufferAllocatesWhatItReads) {
  // Back and auxiliary buffers are missing from the mask, so these are the ones that have to come
  // from software memory.
  constexpr DWORD kHardware = DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_DEPTH | DSM_BUFFER_STENCIL | DSM_BUFFER_ACCUM;
  ASSERT_NO_FATAL_FAILURE(useFormat([](PIXELFORMATDESCRIPTOR& f) { f.cAuxBuffers = 2; }, kHardware));
  // A reference, so each later check of buffersToAllocate sees the current mask.
  const OcmContext& ocm = *context->ocm;
  // The back buffer was allocated at the make-current; the auxiliary ones
  // wait for their first use.
  ASSERT_EQ(ocm.buffersToAllocate, 0x300u);
  struct Step {
    GLenum mode;
    GLenum error;
    DWORD toAllocate;  // after the call
    Texts texts;
    Values stored;  // readBuffer, readBufferRequested
  };
  // Bit 0x200 belongs to GL_AUX0 + 1 and 0x100 to GL_AUX0, so reading the former takes 0x300 to
  // 0x100. The allocation is reported before the state change, and a repeated read reports
  // neither. GL_BACK needs no allocation, as that buffer exists already.
  const Step steps[] = {
      {GL_FRONT_LEFT, GL_NO_ERROR, 0x300, {"bufferStateChanged(3)"}, {GL_FRONT_LEFT, GL_FRONT_LEFT}},
      {GL_FRONT, GL_NO_ERROR, 0x300, {}, {GL_FRONT_LEFT, GL_FRONT}},
      {GL_AUX0 + 1, GL_NO_ERROR, 0x100, {"bufferAllocated(0)", "bufferStateChanged(3)"}, {GL_AUX0 + 1, GL_AUX0 + 1}},
      {GL_AUX0 + 1, GL_NO_ERROR, 0x100, {}, {GL_AUX0 + 1, GL_AUX0 + 1}},
      {GL_AUX0 + 2, GL_INVALID_OPERATION, 0x100, {}, {GL_AUX0 + 1, GL_AUX0 + 1}},
      {GL_BACK, GL_NO_ERROR, 0x100, {"bufferStateChanged(3)"}, {GL_BACK_LEFT, GL_BACK}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << step.mode);
    module().clear();
    glReadBuffer(step.mode);
    EXPECT_EQ(error(), step.error);
    EXPECT_EQ(ocm.buffersToAllocate, step.toAllocate);
    EXPECT_EQ(module().texts(), step.texts);
    EXPECT_EQ(values(transfer().readBuffer, transfer().readBufferRequested), step.stored);
  }

  // Without memory: refused, nothing stored, the module not told.
  constexpr std::size_t kBufferBytes = std::size_t{4} * 640 * 480;
  // Four bytes for each of 640 x 480 pixels, 1228800 bytes, make up one software buffer. GL_AUX0
  // is the one to read here because only its bit is still set, so only it still needs memory.
  CountingHeap::state().failSize = kBufferBytes;
  module().clear();
  glReadBuffer(GL_AUX0);
  CountingHeap::state().failSize = 0;
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  // The bit stays set, so the buffer still counts as waiting for its allocation.
  EXPECT_EQ(ocm.buffersToAllocate, 0x100u);
  EXPECT_EQ(module().texts(), Texts{});
  // These are the values the last step stored with GL_BACK.
  EXPECT_EQ(values(transfer().readBuffer, transfer().readBufferRequested), (Values{GL_BACK_LEFT, GL_BACK}));
}

}  // namespace
