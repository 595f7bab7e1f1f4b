// The private record: the module's command-stream and escape work writes
// only the fields that belong to it; every other field stays as the client
// driver allocated it, zero.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/command_buffer.h"
#include "core/escapes.h"
#include "dsm_harness.h"

namespace {

using PrivateContextTest = dsmtest::DsmTest;

TEST_F(PrivateContextTest, StreamAndEscapesTouchOnlyTheirFields) {
  dsmtest::CommandBuffers buffers(2 * 4096);
  buffers.attach(record());
  PixelStorePair store{};
  PixelTransferBlock transfer{};
  PixelMapBlock maps{};
  record()->glPixelStore = &store;
  record()->glPixelTransfer = &transfer;
  record()->glPixelMaps = &maps;

  for (int i = 0; i < 100; ++i) {
    DWORD* at = dsmCallStart(record());
    at[0] = dsmCommandHeader(31, 0xCA2200);
    std::memset(at + 1, 0x11, 31 * sizeof(DWORD));
    record()->cmdPtr = at + 32;
  }
  _qlTalvorDSM_escCreateContext();
  _qlTalvorDSM_escClear(0x4000, 0, 0, 0, 0);
  _qlTalvorDSM_escAccum(0, 0.0f, 0, 0, 4, 4, nullptr);
  _qlTalvorDSM_escReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, nullptr);
  _qlTalvorDSM_escDrawPixels(1, 1, GL_RGBA, GL_FLOAT, nullptr);
  _qlTalvorDSM_escExecuteListChunks(nullptr, 0, 0);
  record()->cmdPtr = record()->cmdStart;
  _qlTalvorDSM_escReadBufferRegion(0, nullptr, 0, 0, 1, 1, 1);
  _qlTalvorDSM_finish();
  EXPECT_EQ(record()->operationMode, -1);
  EXPECT_NE(record()->kernelContext, 0u);

  // Clear what the test set and what these steps own; nothing else may be
  // left.
  auto copy = std::make_unique<DsmPrivateContext>();
  std::memcpy(static_cast<void*>(copy.get()), record(), sizeof(DsmPrivateContext));
  copy->cmdPtr = nullptr;
  copy->cmdStart = nullptr;
  copy->cmdSize = 0;
  copy->cmdEnd = nullptr;
  copy->dmaBuffers[0] = copy->dmaBuffers[1] = nullptr;
  copy->hdc = nullptr;
  copy->kernelContext = 0;
  copy->operationMode = 0;
  copy->glPixelStore = nullptr;
  copy->glPixelTransfer = nullptr;
  copy->glPixelMaps = nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(copy.get());
  for (std::size_t i = 0; i < sizeof(DsmPrivateContext); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_TRUE(buffers.guardsIntact());
  expectCleanStream();
}

}  // namespace
