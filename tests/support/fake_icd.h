// A client driver for the system OpenGL library's tests: it records every
// Drv call with its arguments and hands out procedure tables whose slots
// record the GL calls that reach them. Registered with the loader as an
// in-process image.
#pragma once

#include <bit>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "icd/icd_interface.h"

namespace qltest {

// One GL call as a slot of a fake table saw it.
struct GlCall {
  int context;  // the fake context the calling thread's current value names (0: none)
  int slot;
  std::vector<std::uint64_t> args;  // argument words (argWord)
  bool operator==(const GlCall&) const = default;
};

// How a recorded argument is written down.
template <typename T>
std::uint64_t argWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<std::uintptr_t>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<std::uint64_t>(static_cast<double>(value));
  } else {
    return static_cast<std::uint64_t>(value);
  }
}

// What the procedure of a slot returns.
template <typename R>
R slotResult(int slot) {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<std::uintptr_t>(0x1000 + slot));
  } else {
    return static_cast<R>(slot + 1);
  }
}

// An argument as the call trace writes it: integers in decimal (unsigned
// ones of 0x100 and more in hex, as enums are), floats with %g, pointers as
// "p" unless the trace shows what they point to.
template <typename T>
std::string argText(T value) {
  char text[48];
  if constexpr (std::is_pointer_v<T>) {
    return value == nullptr ? "0" : "p";
  } else if constexpr (std::is_floating_point_v<T>) {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  } else if constexpr (std::is_unsigned_v<T>) {
    std::snprintf(text, sizeof text, value >= 0x100 ? "0x%llX" : "%llu", static_cast<unsigned long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  }
  return text;
}

// The trace text of a call: "glName(a, b, c)", where a pointer argument of
// a call that reads data shows the data ("[1 2 3]" for numbers, "[0f00ff]"
// for bytes; vertex arrays drawn show each vertex as "x,y,z/nx,ny,nz/u,v").
std::string callText(int slot, const std::vector<std::string>& arguments, const std::vector<std::uint64_t>& words);

// The text of a call as the trace writes it, for expectations.
template <typename... A>
std::string glText(std::string_view name, A... args) {
  std::string text(name);
  text += '(';
  bool first = true;
  ((text += (first ? "" : ", ") + argText(args), first = false), ...);
  return text + ')';
}

// Handles as the driver-call log writes them.
std::string hex(const void* handle);

class FakeIcd {
 public:
  // The one fake of the process: its Drv entries are plain functions.
  static FakeIcd& instance();

  // Registers the fake with the loader under the image name, and starts
  // afresh: no contexts, empty logs, every answer positive.
  void install(std::string_view image);
  void uninstall();

  // "DrvCreateContext(<dc>)", "DrvSetContext(<dc>, 1)", ...; contexts are
  // numbered from 1 in the order of creation.
  std::vector<std::string> driverCalls();
  std::vector<GlCall> glCalls();
  // The calls one thread made (GetCurrentThreadId), in order.
  std::vector<GlCall> glCalls(std::uint32_t thread);
  void clearLogs();
  // The trace text of one thread's calls, in order.
  std::vector<std::string> glTrace(std::uint32_t thread);

  // The table of a context (slots 0 to 335 record, the rest are empty), and
  // handing it to the library again through the SetProcTable callback the
  // last DrvSetContext of the context was given.
  IcdProcTable& table(int context);
  void notify(int context);

  // The driver's handle of a context, and what the library's GetDHGLRC
  // callback answers on the calling thread.
  DHGLRC handle(int context);
  DHGLRC currentHandle();

  // Answers of the queries (set before the contexts are used; install
  // clears them): glGetString answers the text of its name (NULL for a name
  // not scripted; with no strings scripted at all, the slot's usual
  // answer), glGetIntegerv and glGetFloatv write the values of their name
  // (nothing when not scripted).
  std::map<std::uint32_t, std::string> strings;
  std::map<std::uint32_t, std::vector<std::int32_t>> integers;
  std::map<std::uint32_t, std::vector<float>> floats;
  // The extension entries DrvGetProcAddress hands out besides
  // "glFakeExtensionQL": any of "glAddSwapHintRectWIN", "glBufferRegionEnabled",
  // "glNewBufferRegion", "glDeleteBufferRegion", "glReadBufferRegion",
  // "glDrawBufferRegion", "glQLKTXVertexArray". Their calls are logged with
  // the slot kExtensionSlot - (position in that list).
  std::set<std::string> extensionEntries;
  std::int32_t bufferRegionEnabled = 1;  // what glBufferRegionEnabled answers
  static constexpr int kExtensionSlot = -10;

  // The trace shows what pointer arguments point to (off: tests that pass
  // made-up pointers).
  bool showsData = false;
  // With showsData, glGenTextures hands out names counting from 1; glGetTexParameteriv
  // answers from `integers` by parameter name.
  std::uint32_t nextTextureName = 1;

  // Answers.
  bool validates = true;
  bool refusesSetContext = false;
  bool refusesCreate = false;

  // Records a GL call (the slots of the tables).
  void record(int slot, std::vector<std::uint64_t> args, std::string text = {});

 private:
  struct Context;
  FakeIcd() = default;
  void log(std::string entry);
  Context* contextOf(DHGLRC handle);
  DHGLRC create();
  static void* lookup(std::string_view symbol);

  std::mutex mutex_;
  std::vector<std::string> driverCalls_;
  std::vector<GlCall> glCalls_;
  std::vector<std::string> glTexts_;
  std::vector<std::uint32_t> glCallThreads_;
  std::vector<std::unique_ptr<Context>> contexts_;
  IcdSetCurrentValueProc setCurrentValue_ = nullptr;
  IcdGetCurrentValueProc getCurrentValue_ = nullptr;
  IcdGetDhglrcProc getDhglrc_ = nullptr;

  friend struct Entries;
};

}  // namespace qltest
