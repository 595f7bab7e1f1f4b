// The OpenGL entry points libqlicd.so exports: exactly the documented names,
// each reaching its slot of the current context's table with its arguments,
// none doing anything without a current context; and a module linked
// against the library binds them there, not to the system library's.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "icd/gl_exports.h"
#include "icd_harness.h"
#include "loaded_driver_fixture.h"
#include "pipeline/pcm_context.h"
#include "qlp/loader.h"
#include "qlp/opengl.h"
#include "support/fake_icd.h"
#include "win32/advapi32.h"
#include "win32/opengl32.h"

namespace {

// What the last probe saw.
struct Seen {
  int slot = -1;
  std::vector<std::uint64_t> words;
};
Seen& seen() {
  static Seen& s = *new Seen;
  return s;
}

// A procedure for slot n that records its arguments and answers the slot's
// result.
template <int Slot, typename Signature>
struct Probe;
template <int Slot, typename R, typename... A>
struct Probe<Slot, R(A...)> {
  static R call(A... args) {
    seen() = Seen{Slot, {qltest::argWord(args)...}};
    if constexpr (!std::is_void_v<R>) return qltest::slotResult<R>(Slot);
  }
};

// Arguments made from the slot and their position.
template <typename T>
T argument(int slot, int position) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(0x20000 + slot * 16 + position));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(slot + position + 0.25);
  } else {
    return static_cast<T>(slot * 5 + position + 1);
  }
}

class GlExports : public icdtest::LoadedDriverTest {
 protected:
  void SetUp() override {
    LoadedDriverTest::SetUp();
    if (HasFatalFailure()) return;
    rc = wglCreateContext(dc);
    ASSERT_NE(rc, nullptr);
    context = module().calls("createContext").at(0).context;
    library = qlp::loadImage("qlicd", qlp::ImageKind::User);
    ASSERT_NE(library, nullptr);
  }

  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(rc);
    qlp::unloadImage(library);
    LoadedDriverTest::TearDown();
  }

  // Calls the library's export of that name with arguments made from its
  // slot; true when the probe in the slot saw exactly them and the export
  // gave back the probe's result.
  template <int Slot, typename R, typename... A, std::size_t... Position>
  void forwardWith(const char* name, std::index_sequence<Position...>) {
    SCOPED_TRACE(name);
    auto exported = reinterpret_cast<R (*)(A...)>(qlp::findSymbol(library, name));
    ASSERT_NE(exported, nullptr);
    context->glob->procTable.slots[Slot] = reinterpret_cast<IcdProc>(&Probe<Slot, R(A...)>::call);
    std::tuple<A...> args{argument<A>(Slot, static_cast<int>(Position))...};
    seen() = Seen{};
    if constexpr (std::is_void_v<R>) {
      std::apply(exported, args);
    } else {
      EXPECT_EQ(std::apply(exported, args), qltest::slotResult<R>(Slot));
    }
    EXPECT_EQ(seen().slot, Slot);
    EXPECT_EQ(seen().words, (std::vector<std::uint64_t>{qltest::argWord(std::get<Position>(args))...}));
  }

  template <int Slot, typename R, typename... A>
  void expectForwarded(const char* name, R (*)(A...)) {
    forwardWith<Slot, R, A...>(name, std::index_sequence_for<A...>());
  }

  // Without a current context the export answers 0 and reaches nothing.
  template <typename R, typename... A>
  void expectIdle(const char* name, R (*)(A...)) {
    SCOPED_TRACE(name);
    auto exported = reinterpret_cast<R (*)(A...)>(qlp::findSymbol(library, name));
    ASSERT_NE(exported, nullptr);
    seen() = Seen{};
    if constexpr (std::is_void_v<R>) {
      exported(A{}...);
    } else {
      EXPECT_EQ(exported(A{}...), R{});
    }
    EXPECT_EQ(seen().slot, -1);
  }

  HGLRC rc = nullptr;
  IcdContext* context = nullptr;
  HMODULE library = nullptr;
};

TEST_F(GlExports, EveryExportReachesItsSlotWithItsArguments) {
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  int exports = 0;
#define QL_ICD_EXPORT(exportName, slot, returnType, params, args) \
  expectForwarded<slot>(#exportName, static_cast<returnType(*) params>(nullptr));  \
  ++exports;
#define QL_ICD_EXPORT_ALIAS(exportName, targetName, returnType, params)                         \
  EXPECT_EQ(qlp::findSymbol(library, #exportName), qlp::findSymbol(library, #targetName));     \
  ++exports;
  QL_ICD_GL_EXPORTS()
#undef QL_ICD_EXPORT
#undef QL_ICD_EXPORT_ALIAS
  EXPECT_EQ(exports, 346);
}

TEST_F(GlExports, WithoutACurrentContextExportsDoNothing) {
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  for (IcdProc& slot : context->glob->procTable.slots) slot = reinterpret_cast<IcdProc>(&Probe<-2, void()>::call);
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
#define QL_ICD_EXPORT(exportName, slot, returnType, params, args) \
  expectIdle(#exportName, static_cast<returnType(*) params>(nullptr));
#define QL_ICD_EXPORT_ALIAS(exportName, targetName, returnType, params)
  QL_ICD_GL_EXPORTS()
#undef QL_ICD_EXPORT
#undef QL_ICD_EXPORT_ALIAS
}

// The defined global symbols of a shared library's dynamic symbol table.
std::set<std::string> dynamicExports(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](int index) {
    Elf64_Shdr s;
    std::memcpy(&s, bytes.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
    return s;
  };
  for (int index = 0; index < header.e_shnum; ++index) {
    Elf64_Shdr symbols = section(index);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strings = section(static_cast<int>(symbols.sh_link));
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + symbols.sh_offset + at, sizeof symbol);
      int binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx == SHN_ABS) continue;
      if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
      names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

TEST(GlExportList, TheLibraryExportsExactlyItsNames) {
  std::set<std::string> expected = {
      // The system library's entry points.
      "DrvCreateContext", "DrvCreateLayerContext", "DrvDeleteContext", "DrvSetContext", "DrvReleaseContext",
      "DrvCopyContext", "DrvShareLists", "DrvGetProcAddress", "DrvSetCallbackProcs", "DrvValidateVersion",
      "DrvDescribeLayerPlane", "DrvSetLayerPaletteEntries", "DrvGetLayerPaletteEntries", "DrvRealizeLayerPalette",
      "DrvSwapLayerBuffers",
      // The library's attach and detach.
      "DllMain",
      // The data the device module reads, and the mirrors.
      "_qlGlob_pfn", "_qlGlob_pfnGetCurrentValue", "_qlGlob_pfnGetDHGLRC", "_qlOgl_singleThreaded",
      "_qlDsm_privateContext", "_qlOgl_envTable", "_qlOgl_context", "_qlGlob_context", "_qlSum_context",
      "_qlPcm_context", "_qlOcm_context", "_qlDlm_context", "_qlDsm_publicContext", "_qlDi_publicContext",
      "_qlogl_locks"};
  int gl = 0;
  int onionskins = 0;
#define QL_ICD_EXPORT(exportName, slot, returnType, params, args)             \
  expected.insert(#exportName);                                               \
  (std::string_view(#exportName).starts_with("_qlOcm_") ? onionskins : gl)++;
#define QL_ICD_EXPORT_ALIAS(exportName, targetName, returnType, params) \
  expected.insert(#exportName);                                         \
  ++onionskins;
  QL_ICD_GL_EXPORTS()
#undef QL_ICD_EXPORT
#undef QL_ICD_EXPORT_ALIAS
  EXPECT_EQ(gl, 339);
  EXPECT_EQ(onionskins, 7);
  EXPECT_EQ(dynamicExports(qlp::imageDirectory() + "/libqlicd.so"), expected);
}

// A module linked against the library (as the device module is) binds glBegin
// to the library's, not to the system library's forwarder of that name.
TEST_F(GlExports, AModuleLinkedAgainstTheLibraryBindsItsGlBegin) {
  HMODULE probe = qlp::loadImage("icdprobe", qlp::ImageKind::User);
  ASSERT_NE(probe, nullptr);
  auto boundGlBegin = reinterpret_cast<void* (*)()>(qlp::findSymbol(probe, "icdprobe_glBegin"));
  ASSERT_NE(boundGlBegin, nullptr);
  void* address = boundGlBegin();
  Dl_info info{};
  ASSERT_NE(dladdr(address, &info), 0);
  EXPECT_TRUE(std::string_view(info.dli_fname).ends_with("/libqlicd.so")) << info.dli_fname;
  EXPECT_EQ(address, qlp::findSymbol(library, "glBegin"));
  // The system library's forwarder of the same name is another function.
  void* platform = dlopen("libqlplatform.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(platform, nullptr);
  void* forwarder = dlsym(platform, "glBegin");
  EXPECT_NE(forwarder, nullptr);
  EXPECT_NE(address, forwarder);
  dlclose(platform);
  qlp::unloadImage(probe);
}

// Two threads take turns making contexts current (on a second window too),
// releasing them and calling: the driver's own export of glNormal3f and the
// system library's glTexCoord2f each write the entry being collected in the
// cache of the calling thread's context, and nothing without one.
TEST_F(GlExports, EachThreadsCallsReachItsOwnContext) {
  HDC secondDc = GetDC(qlp::createWindow(100, 100, 50, 50));
  ASSERT_TRUE(SetPixelFormat(secondDc, 1, nullptr));
  HGLRC rcs[4] = {nullptr, rc, wglCreateContext(dc), wglCreateContext(secondDc)};
  ASSERT_NE(rcs[2], nullptr);
  ASSERT_NE(rcs[3], nullptr);
  const std::vector<qltest::DsmCall> created = module().calls("createContext");
  ASSERT_EQ(created.size(), 3u);
  IcdContext* contexts[4] = {nullptr, created[0].context, created[1].context, created[2].context};

  auto normal3f = reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(qlp::findSymbol(library, "glNormal3f"));
  void* platform = dlopen("libqlplatform.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(platform, nullptr);
  auto texCoord2f = reinterpret_cast<void (*)(GLfloat, GLfloat)>(dlsym(platform, "glTexCoord2f"));
  dlclose(platform);
  ASSERT_NE(normal3f, nullptr);
  ASSERT_NE(texCoord2f, nullptr);

  enum Op { Keep, Make, Release };
  struct Step {
    bool onWorker;
    Op op;
    HDC dc;
    int context;  // made current by Make
    bool made;    // what wglMakeCurrent answers
    int reaches;  // the context the calls after the op reach, 0: none
  };
  const Step steps[] = {
      {false, Make, dc, 1, true, 1},
      {true, Make, dc, 2, true, 2},
      {false, Keep, nullptr, 0, true, 1},
      {true, Release, nullptr, 0, true, 0},
      {false, Keep, nullptr, 0, true, 1},
      // Context 1 again on the second window, without a release between.
      {false, Make, secondDc, 1, true, 1},
      {true, Make, secondDc, 3, true, 3},
      {false, Keep, nullptr, 0, true, 1},
      // Held by the main thread: the worker is left without a context.
      {true, Make, dc, 1, false, 0},
      {false, Release, nullptr, 0, true, 0},
      {true, Make, secondDc, 1, true, 1},
      {false, Make, dc, 2, true, 2},
      {true, Keep, nullptr, 0, true, 1},
      {false, Make, secondDc, 3, true, 3},
      {true, Release, nullptr, 0, true, 0},
      {false, Keep, nullptr, 0, true, 3},
      {false, Release, nullptr, 0, true, 0},
  };

  // What each context's collected entry holds: the normal's x and the
  // texture coordinate's s.
  GLfloat expected[4][2] = {};
  auto held = [&](int c) {
    const PcmVertexCache& cache = *contexts[c]->pcm->cache;
    return std::vector<GLfloat>{cache.normals[cache.count][0], cache.texCoords[cache.count][0]};
  };
  icdtest::Worker worker;
  GLfloat value = 0;
  for (const Step& step : steps) {
    value += 1;
    SCOPED_TRACE(testing::Message() << "step " << value);
    auto run = [&] {
      bool made = true;
      if (step.op == Make) made = wglMakeCurrent(step.dc, rcs[step.context]) != FALSE;
      if (step.op == Release) made = wglMakeCurrent(nullptr, nullptr) != FALSE;
      normal3f(value, 0, 1);
      texCoord2f(value + 0.5f, 0);
      return made;
    };
    EXPECT_EQ(step.onWorker ? worker.run(run) : run(), step.made);
    if (step.reaches != 0) {
      expected[step.reaches][0] = value;
      expected[step.reaches][1] = value + 0.5f;
    }
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(held(c), (std::vector<GLfloat>{expected[c][0], expected[c][1]})) << "context " << c;
    }
  }
  for (int c = 2; c <= 3; ++c) EXPECT_TRUE(wglDeleteContext(rcs[c]));
}

}  // namespace
