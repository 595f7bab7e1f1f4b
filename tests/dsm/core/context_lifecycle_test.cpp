// Context creation and deletion: the capability words, the capability read,
// the kernel context, the command buffers (the kernel's or the module's
// own), the failures that end a creation, deletion with its texture
// messages, and the aligned allocation.
#include "core/context_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/escape_sequence.h"
#include "dsm/dsm_texture_message.h"
#include "dsm_harness.h"
#include "escape/private_escapes.h"
#include "icd/env_table.h"
#include "qlp/limits.h"
#include "win32/kernel32.h"

namespace {

using dsmtest::CommandBuffers;
using dsmtest::EnvSetting;
using qltest::EscapeRecord;

std::uintptr_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The words of a 64-bit client address in an output.
std::vector<DWORD> addressWords(const void* p) {
  auto value = static_cast<std::uint64_t>(at(p));
  // The low half comes first: an address of 0x100002000 gives 0x2000, then 1.
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

class ContextLifecycleTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    pools.bind(context.di);
    // Cleared so that a kernel context found later must come from the creation under test.
    record()->kernelContext = 0;
  }
  void TearDown() override {
    // Limits are set through free functions and do not belong to the fixture, so a limit of 3 from
    // one test would otherwise carry over into the next.
    qlp::resetLimits();
    DsmTest::TearDown();
  }

  std::vector<EscapeRecord> privateReads() const {
    std::vector<EscapeRecord> reads;
    for (const EscapeRecord& r : endpoint->records()) {
      // Selects by the escape code, which keeps the register reads apart from the escapes that
      // carry a subcommand.
      if (r.code == QLESC_READ_REGISTER) reads.push_back(r);
    }
    return reads;
  }

  dsmtest::TestPools pools;
};

// The capability words by what the capability register reports and the
// accelerator setting.
struct CapabilityRow {
  const char* name;
  DWORD capability;                   // the register's value
  std::vector<int> readAnswers;       // answers queued before the normal one
  std::size_t reads;                  // escapes sent
  const char* disableAcceleration;    // settings-table entry 3
  DWORD caps;
  DWORD buffers;
  std::vector<DWORD> descriptor;
};

TEST_F(ContextLifecycleTest, CapabilityWordsFollowTheTextureUnitAndTheAcceleratorSetting) {
  // The descriptors differ in the first entry, 12 against 4, and in the fourth, 1 against 0; both
  // follow the texture unit and not the accelerator setting.
  const std::vector<DWORD> textured{12, 2, 2, 1, 48};
  const std::vector<DWORD> plain{4, 2, 2, 0, 48};
  // Bit 0x80000 of the register decides cap bit 0x80, and 0xFFF7FFFF has every bit but that one.
  // Disabled acceleration takes 0x03 from the caps and 0x30 from the buffers: 0xFF becomes 0xFC
  // and 0x3F becomes 0x0F. A refused read counts as no texture unit, although the register holds
  // the bit.
  const std::vector<CapabilityRow> rows = {
      {"texture unit fitted", 0x80000, {}, 1, nullptr, 0xFF, 0x3F, textured},
      {"other bits only", 0xFFF7FFFF, {}, 1, nullptr, 0x7F, 0x3F, plain},
      {"acceleration disabled, texture unit", 0x80000, {}, 1, "1", 0xFC, 0x0F, textured},
      {"acceleration disabled by an empty value", 0, {}, 1, "", 0x7C, 0x0F, plain},
      {"read refused", 0x80000, {0}, 1, nullptr, 0x7F, 0x3F, plain},
      {"busy, then read", 0x80000, {QLESC_BUSY, QLESC_BUSY}, 3, nullptr, 0xFF, 0x3F, textured},
  };
  for (const CapabilityRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The record is reused by each row, so it is zeroed first; values left by the previous row
    // could otherwise pass the checks.
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    // The old endpoint is destroyed before the new one is built. Assigning directly would
    // construct the second while the first still exists.
    endpoint.reset();
    endpoint = std::make_unique<qltest::FakeEscapeEndpoint>();
    endpoint->setRegister(QL_CAPABILITY_REGISTER, row.capability);
    endpoint->queuePrivateAnswers(QLESC_READ_REGISTER, row.readAnswers);
    EnvSetting accel(QL_ENV_QLOGLINT_DSM_DISABLE_ACCELERATION, row.disableAcceleration);

    ASSERT_EQ(_qlTalvorDSM_createContext(), 0);
    EXPECT_EQ(record()->hardwareCaps, row.caps);
    EXPECT_EQ(record()->hardwareBuffers, row.buffers);
    EXPECT_EQ(std::vector<DWORD>(record()->deviceDescriptor, record()->deviceDescriptor + 5), row.descriptor);
    EXPECT_EQ(record()->capabilityRegister, 0x922008u);
    EXPECT_EQ(record()->framePitch, 8192u);
    EXPECT_EQ(record()->maxWidth, 1600u);
    EXPECT_EQ(record()->maxHeight, 1200u);
    EXPECT_EQ(record()->hdc, dc);
    EXPECT_EQ(record()->kernelContext, 0x101u);
    std::vector<EscapeRecord> reads = privateReads();
    // Two busy answers cost two extra reads, so that row expects three. The assertion also guards
    // the use of reads[0] below.
    ASSERT_EQ(reads.size(), row.reads);
    EXPECT_EQ(reads[0].dc, dc);
    EXPECT_EQ(reads[0].packet<QlReadRegisterInput>().offset, 0x922008u);
    EXPECT_EQ(reads[0].outputSize, 4u);
  }
}

TEST_F(ContextLifecycleTest, BusyCapabilityReadStopsAtTheLimitAsNoTextureUnit) {
  qlp::setLimit(kDsmEscapeBusy.name, 3);
  // Ten busy answers are more than the limit of 3 uses up, so it is the limit that ends the loop
  // and not a normal answer.
  endpoint->queuePrivateAnswers(QLESC_READ_REGISTER, std::vector<int>(10, QLESC_BUSY));
  ASSERT_EQ(_qlTalvorDSM_createContext(), 0);
  EXPECT_EQ(privateReads().size(), 3u);
  EXPECT_EQ(qlp::timeoutCount(kDsmEscapeBusy.name), 1u);
  // The creation still succeeds; the timeout only costs the texture unit, as a refused read does.
  EXPECT_EQ(record()->hardwareCaps & 0x80, 0u);
  EXPECT_EQ(record()->deviceDescriptor[0], 4u);
}

TEST_F(ContextLifecycleTest, KernelContextAndBuffersAreAskedForInOrder) {
  CommandBuffers kernel(65536);
  // The output holds both addresses as word pairs: buffer 0 low and high, then buffer 1 low and
  // high.
  endpoint->setOutput(QLCMD_GET_DMA_BUFFERS, {addressWords(kernel.buffer(0))[0], addressWords(kernel.buffer(0))[1],
                                              addressWords(kernel.buffer(1))[0], addressWords(kernel.buffer(1))[1]});
  ASSERT_EQ(_qlTalvorDSM_createContext(), 0);
  EXPECT_EQ(subCommands(), (std::vector<DWORD>{0, QLCMD_CREATE_CONTEXT, QLCMD_GET_DMA_BUFFERS,
                                               QLCMD_READ_CONFIG_VALUE}));
  auto create = endpoint->records(QLCMD_CREATE_CONTEXT).at(0).packet<QlCreateContextPacket>();
  // The kernel is given the addresses of the context's own structures, so these have to stay where
  // they are while the kernel context uses them.
  EXPECT_EQ(create.dsmPrivate, at(record()));
  EXPECT_EQ(create.dsmPublic, at(&context.dsmPublic));
  EXPECT_EQ(create.diPublic, at(&context.di));
  EXPECT_EQ(create.ogl, at(&context.ogl));
  EXPECT_EQ(endpoint->records(QLCMD_GET_DMA_BUFFERS).at(0).packet<QlHeaderOnlyPacket>().header.kernelContext,
            0x101u);
  // The kernel's buffers are used as they are.
  EXPECT_EQ(record()->dmaBuffers[0], kernel.buffer(0));
  EXPECT_EQ(record()->dmaBuffers[1], kernel.buffer(1));
  EXPECT_EQ(record()->cmdStart, kernel.buffer(0));
  EXPECT_EQ(record()->cmdPtr, kernel.buffer(0));
  EXPECT_EQ(record()->cmdSize, 65536u);
  // cmdEnd lies 128 bytes before the real end, the size of the largest call: 65536 - 128 = 65408
  // bytes from the start.
  EXPECT_EQ(at(record()->cmdEnd), at(kernel.buffer(0)) + 65536 - 128);
  EXPECT_EQ(record()->contextFlags, 0u);
  // Pool 0 gives the samplers' span buffers, each 16-byte aligned strictly
  // above its block's start: 2048 texels of four floats, 2048 mask bits.
  std::map<void*, std::size_t> blocks = pools.blocks(0);
  ASSERT_EQ(blocks.size(), 2u);
  const std::vector<std::pair<const void*, std::size_t>> buffers = {{record()->texelBuffer, 2048 * 16},
                                                                    {record()->maskBuffer, 2048 / 8}};
  for (const auto& buffer : buffers) {
    EXPECT_EQ(at(buffer.first) % 16, 0u);
    auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) {
      // The start is compared with a strict less-than, so a buffer on its block's first byte
      // fails. The second half checks that the whole buffer, 32768 or 256 bytes, ends within the
      // block.
      return at(b.first) < at(buffer.first) && at(buffer.first) + buffer.second <= at(b.first) + b.second;
    });
    EXPECT_NE(block, blocks.end());
  }
  // The point lookups' texel is entry 0; the sample record is the span record.
  EXPECT_EQ(record()->texelColor, record()->texelBuffer);
  EXPECT_EQ(record()->texelSampleRecord, &record()->texCoordSpan);
}

// "CdBufferSize": clamped to 64 KB, rounded up to pages, at least two pages.
TEST_F(ContextLifecycleTest, CdBufferSizeSetsTheBufferSize) {
  struct Row {
    std::optional<std::string> value;
    DWORD bytes;
  };
  // 10000 needs three pages, 12288, and 8193 needs three as well. 0 and "abc" both read as 0 and
  // get the minimum of 8192. "  +16384 KB" reads as 16384 with the unit ignored, and -1 ends at
  // the upper limit, not at the minimum.
  const std::vector<Row> rows = {
      {std::nullopt, 65536},    {"10000", 12288},       {"70000", 65536}, {"-1", 65536},
      {"0", 8192},              {"1", 8192},            {"abc", 8192},    {"8193", 12288},
      {"  +16384 KB", 16384},   {"99999999999999", 65536},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("(absent)"));
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    // The absent row and those after it must not see a setting from an earlier row.
    endpoint->clearSettings();
    if (row.value) endpoint->setMachineSetting("CdBufferSize", *row.value);
    ASSERT_EQ(_qlTalvorDSM_createContext(), 0);
    EXPECT_EQ(record()->cmdSize, row.bytes);
    EXPECT_EQ(at(record()->cmdEnd), at(record()->cmdStart) + row.bytes - 128);
  }
}

// Without both kernel buffers the module allocates its own pair from pool 0,
// each on a 4 KB boundary strictly above its block's start.
TEST_F(ContextLifecycleTest, MissingKernelBufferGivesTwoBuffersOfTheModule) {
  CommandBuffers kernel(65536);
  const std::vector<DWORD> one = addressWords(kernel.buffer(0));
  struct Row {
    const char* name;
    std::vector<DWORD> output;
  };
  // One valid address is not enough in either place: the kernel's single buffer is then left
  // unused and both are allocated.
  const std::vector<Row> rows = {
      {"second missing", {one[0], one[1], 0, 0}},
      {"first missing", {0, 0, one[0], one[1]}},
      {"none", {}},
  };
  endpoint->setMachineSetting("CdBufferSize", "10000");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh pools for each row keep the block count to this creation: two command buffers, the
    // texel buffer and the mask buffer.
    dsmtest::TestPools fresh;
    fresh.bind(context.di);
    endpoint->setOutput(QLCMD_GET_DMA_BUFFERS, row.output);
    ASSERT_EQ(_qlTalvorDSM_createContext(), 0);
    std::map<void*, std::size_t> blocks = fresh.blocks(0);
    ASSERT_EQ(blocks.size(), 4u);  // and the texel and mask buffers
    for (int i = 0; i < 2; ++i) {
      DWORD* buffer = record()->dmaBuffers[i];
      EXPECT_NE(buffer, kernel.buffer(0));
      EXPECT_EQ(at(buffer) % 4096, 0u);
      // The blocks start on a page boundary, so each buffer is a page in.
      auto block = std::find_if(blocks.begin(), blocks.end(),
                                [&](const auto& b) { return at(b.first) + 4096 == at(buffer); });
      ASSERT_NE(block, blocks.end());
      // 10000 rounds up to 12288, and one more page leaves room to move up to the boundary, so the
      // block is 16384 bytes.
      EXPECT_EQ(block->second, 12288u + 4096u);
    }
    EXPECT_NE(record()->dmaBuffers[0], record()->dmaBuffers[1]);
    EXPECT_EQ(record()->cmdStart, record()->dmaBuffers[0]);
    EXPECT_EQ(record()->cmdPtr, record()->dmaBuffers[0]);
  }
}

TEST_F(ContextLifecycleTest, FailuresEndTheCreationWithMinusOne) {
  struct Row {
    const char* name;
    int createAnswer;  // 0: the normal answer
    int failFrom;      // pool allocations failing from this one on
    std::vector<DWORD> sent;
  };
  // The first three rows fail before a kernel context exists, so nothing is deleted. The others
  // fail at allocation 0, 1, 2 or 3, in the order own buffer, own buffer, texels, mask, and the
  // context already created has to be deleted.
  const std::vector<Row> rows = {
      {"no kernel memory", -1, -1, {0, QLCMD_CREATE_CONTEXT}},
      {"no hardware context", -2, -1, {0, QLCMD_CREATE_CONTEXT}},
      {"kernel fault", QLESC_FAULT, -1, {0, QLCMD_CREATE_CONTEXT}},
      {"first own buffer",
       0,
       0,
       {0, QLCMD_CREATE_CONTEXT, QLCMD_GET_DMA_BUFFERS, QLCMD_READ_CONFIG_VALUE, QLCMD_DELETE_CONTEXT}},
      {"second own buffer",
       0,
       1,
       {0, QLCMD_CREATE_CONTEXT, QLCMD_GET_DMA_BUFFERS, QLCMD_READ_CONFIG_VALUE, QLCMD_DELETE_CONTEXT}},
      {"texel buffer",
       0,
       2,
       {0, QLCMD_CREATE_CONTEXT, QLCMD_GET_DMA_BUFFERS, QLCMD_READ_CONFIG_VALUE, QLCMD_DELETE_CONTEXT}},
      {"mask buffer",
       0,
       3,
       {0, QLCMD_CREATE_CONTEXT, QLCMD_GET_DMA_BUFFERS, QLCMD_READ_CONFIG_VALUE, QLCMD_DELETE_CONTEXT}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    endpoint.reset();
    // A new endpoint reports no kernel buffers, which is what makes the module allocate its own
    // pair and reach the failing allocations.
    endpoint = std::make_unique<qltest::FakeEscapeEndpoint>();
    // The retry on a DC of the window gets the same answer.
    if (row.createAnswer != 0) endpoint->alwaysAnswer(QLCMD_CREATE_CONTEXT, row.createAnswer);
    dsmtest::TestPools fresh;
    fresh.bind(context.di);
    fresh.failFrom(row.failFrom);
    EXPECT_EQ(_qlTalvorDSM_createContext(), -1);
    std::vector<DWORD> sent = subCommands();
    // Merges neighbouring repeats, so a creation command sent again after a failure counts once in
    // the expected list.
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    EXPECT_EQ(sent, row.sent);
    // The record must not keep the number of a context that is gone; the delete packet still names
    // 0x101, so it was built before the field was cleared.
    EXPECT_EQ(record()->kernelContext, 0u);
    if (row.failFrom >= 0) {
      auto deleted = endpoint->records(QLCMD_DELETE_CONTEXT).at(0).packet<QlHeaderOnlyPacket>();
      EXPECT_EQ(deleted.header.kernelContext, 0x101u);
    }
  }
}

TEST_F(ContextLifecycleTest, NoCurrentRecordFailsTheCreation) {
  makeCurrent(nullptr);
  EXPECT_EQ(_qlTalvorDSM_createContext(), -1);
  // Without a record the creation ends before the first escape, so the kernel sees nothing to
  // undo.
  EXPECT_TRUE(endpoint->records().empty());
}

// Deletion: the pixel scratch blocks go back to pool 2, the kernel context
// is deleted, and with texture hardware each device handle but -1 gets one
// delete message.
TEST_F(ContextLifecycleTest, DeleteSendsOneTextureMessagePerHandle) {
  struct Row {
    const char* name;
    DWORD caps;
    std::vector<std::intptr_t> handles;
    std::vector<std::intptr_t> deleted;
  };
  // The caps 0xFF and 0x7F differ in bit 0x80 alone, and that bit decides whether the messages are
  // sent. Handle -1 is passed over without ending the loop, so 7 still gets its message.
  const std::vector<Row> rows = {
      {"texture hardware", 0xFF, {5, -1, 7}, {5, 7}},
      {"no texture hardware", 0x7F, {5, -1, 7}, {}},
      {"no handles", 0xFF, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    endpoint->clearRecords();
    std::vector<DsmTextureMessage> messages;
    endpoint->handle(QLCMD_TEXTURE_DELETE, [&](qlp::EscapeCall& call) {
      QlTextureMessagePacket packet{};
      std::memcpy(&packet, call.input.data(), sizeof packet);
      // The message is copied out of the packet, which lives only as long as this handler call.
      messages.push_back(*reinterpret_cast<const DsmTextureMessage*>(packet.message));
      return 1;
    });
    record()->kernelContext = 0x55;
    record()->hardwareCaps = row.caps;
    // The block comes from pool 2 and must be freed to the same pool; slot 1 stays empty to show
    // that a slot without a block is accepted.
    void* scratch = context.di.malloc(256, 2);
    record()->pixelScratch[0] = DsmPixelScratch{256, scratch};
    record()->pixelScratch[1] = DsmPixelScratch{};
    std::vector<std::intptr_t> handles = row.handles;

    _qlTalvorDSM_deleteContext(static_cast<INT>(handles.size()), handles.data());

    // The list of freed blocks grows over the rows, so the last entry is the one of this row.
    EXPECT_EQ(pools.freed().back(), (std::pair<void*, int>{scratch, 2}));
    EXPECT_EQ(record()->pixelScratch[0].block, nullptr);
    // The kernel context goes first and the texture messages follow, one for each handle that is
    // not -1.
    std::vector<DWORD> expected{QLCMD_DELETE_CONTEXT};
    expected.insert(expected.end(), row.deleted.size(), QLCMD_TEXTURE_DELETE);
    EXPECT_EQ(subCommands(), expected);
    EXPECT_EQ(endpoint->records(QLCMD_DELETE_CONTEXT).at(0).packet<QlHeaderOnlyPacket>().header.kernelContext,
              0x55u);
    // The loop below indexes row.deleted by the message count, so the sizes have to agree before
    // it runs.
    ASSERT_EQ(messages.size(), row.deleted.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].tag, 0x42420000u);
      EXPECT_EQ(messages[i].op, 6u);
      EXPECT_EQ(messages[i].flags, 0u);
      EXPECT_EQ(messages[i].processId, GetCurrentProcessId());
      EXPECT_EQ(messages[i].handle, row.deleted[i]);
    }
  }
}

TEST_F(ContextLifecycleTest, AlignedAllocationMovesUpToTheNextBoundary) {
  struct Row {
    const char* name;
    bool misaligned;
    std::size_t alignment;
    std::uintptr_t offset;  // from the block's start
  };
  // The result lies strictly above the block's start, so an aligned block moves up a full 4096
  // bytes. A block 8 bytes past a boundary moves up 4096 - 8 = 4088, or 64 - 8 = 56 with the small
  // alignment.
  const std::vector<Row> rows = {
      {"aligned block still moves a whole step", false, 4096, 4096},
      {"misaligned block rounds up", true, 4096, 4096 - 8},
      {"small alignment", true, 64, 64 - 8},
      {"alignment 0 is the block", true, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dsmtest::TestPools fresh;
    fresh.bind(context.di);
    fresh.misalign(row.misaligned);
    void* result = _qlTalvorDSM_alignedAlloc(row.alignment, 100);
    std::map<void*, std::size_t> blocks = fresh.blocks(0);
    ASSERT_EQ(blocks.size(), 1u);
    // The request grows by the alignment, the largest possible move, so 100 usable bytes remain
    // behind the result: 4196 bytes are asked for with an alignment of 4096.
    EXPECT_EQ(blocks.begin()->second, 100 + row.alignment);
    EXPECT_EQ(at(result), at(blocks.begin()->first) + row.offset);
  }
  pools.failFrom(0);
  EXPECT_EQ(_qlTalvorDSM_alignedAlloc(4096, 100), nullptr);
}

}  // namespace
