// The command objects of display lists: one object per recorded GL call, of
// one of 104 classes, each derived from Command. A command lives in the
// command pool (its storage goes with the pool blocks of its list); only the
// classes of ops 3 to 10 own anything outside the pools, which their destroy
// gives back.
//
// Three virtual operations, in this order: destroy, execute (replays the
// call) and print (a readable dump, for debugging).
#pragma once

#include <cstdint>
#include <cstdio>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gl/gl.h"

// The command classes and their op codes, in op-code order (ops 1, 2, 3 and
// 11 have no class):
//   X(op, Class)
// clang-format off
#define QL_DLM_COMMAND_CLASSES(X) \
  X(4, TexImage3DEXTCommand) \
  X(5, TexSubImage3DEXTCommand) \
  X(6, RealTexImage1DCommand) \
  X(7, RealTexImage2DCommand) \
  X(8, BindDLTextureCommand) \
  X(9, PackedPrimitiveCommand) \
  X(10, FastPackedPrimitiveCommand) \
  X(12, BitmapCommand) \
  X(13, CallListsCommand) \
  X(14, DrawPixelsCommand) \
  X(15, Map1fCommand) \
  X(16, Map2fCommand) \
  X(17, PixelMapfvCommand) \
  X(18, PrioritizeTexturesCommand) \
  X(19, TexSubImage1DCommand) \
  X(20, TexSubImage2DCommand) \
  X(21, ClipPlaneCommand) \
  X(22, FogfvCommand) \
  X(23, LightModelfvCommand) \
  X(24, LightfvCommand) \
  X(25, LoadMatrixfCommand) \
  X(26, MultMatrixfCommand) \
  X(27, PolygonStippleCommand) \
  X(28, TexEnvfvCommand) \
  X(29, TexGenfvCommand) \
  X(30, TexParameterfvCommand) \
  X(31, EvalCoord1fCommand) \
  X(32, EvalCoord2fCommand) \
  X(33, RasterPos2fCommand) \
  X(34, RasterPos3fCommand) \
  X(35, RasterPos4fCommand) \
  X(36, AccumCommand) \
  X(37, AlphaFuncCommand) \
  X(38, BindTextureCommand) \
  X(39, BlendFuncCommand) \
  X(40, CallListCommand) \
  X(41, ClearCommand) \
  X(42, ClearAccumCommand) \
  X(43, ClearColorCommand) \
  X(44, ClearDepthCommand) \
  X(45, ClearIndexCommand) \
  X(46, ClearStencilCommand) \
  X(47, ColorMaskCommand) \
  X(48, ColorMaterialCommand) \
  X(49, CopyPixelsCommand) \
  X(50, CopyTexImage1DCommand) \
  X(51, CopyTexImage2DCommand) \
  X(52, CopyTexSubImage1DCommand) \
  X(53, CopyTexSubImage2DCommand) \
  X(54, CullFaceCommand) \
  X(55, DepthFuncCommand) \
  X(56, DepthMaskCommand) \
  X(57, DepthRangeCommand) \
  X(58, DisableCommand) \
  X(59, DrawBufferCommand) \
  X(60, EnableCommand) \
  X(61, EvalMesh1Command) \
  X(62, EvalMesh2Command) \
  X(63, EvalPoint1Command) \
  X(64, EvalPoint2Command) \
  X(65, FogfCommand) \
  X(66, FrontFaceCommand) \
  X(67, FrustumCommand) \
  X(68, HintCommand) \
  X(69, IndexMaskCommand) \
  X(70, InitNamesCommand) \
  X(71, LightfCommand) \
  X(72, LightModelfCommand) \
  X(73, LineStippleCommand) \
  X(74, LineWidthCommand) \
  X(75, ListBaseCommand) \
  X(76, LoadIdentityCommand) \
  X(77, LoadNameCommand) \
  X(78, LogicOpCommand) \
  X(79, MapGrid1fCommand) \
  X(80, MapGrid2fCommand) \
  X(81, MatrixModeCommand) \
  X(82, OrthoCommand) \
  X(83, PassThroughCommand) \
  X(84, PixelTransferfCommand) \
  X(85, PixelZoomCommand) \
  X(86, PointSizeCommand) \
  X(87, PolygonOffsetCommand) \
  X(88, PolygonModeCommand) \
  X(89, PopAttribCommand) \
  X(90, PopMatrixCommand) \
  X(91, PopNameCommand) \
  X(92, PushAttribCommand) \
  X(93, PushMatrixCommand) \
  X(94, PushNameCommand) \
  X(95, ReadBufferCommand) \
  X(96, RotatefCommand) \
  X(97, ScalefCommand) \
  X(98, ScissorCommand) \
  X(99, ShadeModelCommand) \
  X(100, StencilFuncCommand) \
  X(101, StencilMaskCommand) \
  X(102, StencilOpCommand) \
  X(103, TexEnvfCommand) \
  X(104, TexGenfCommand) \
  X(105, TexParameterfCommand) \
  X(106, TranslatefCommand) \
  X(107, ViewportCommand) \
  X(108, SetErrorCommand)
// clang-format on

enum class DlmOp : std::int32_t {
#define QL_DLM_OP_ENUMERATOR(op, name) name = op,
  QL_DLM_COMMAND_CLASSES(QL_DLM_OP_ENUMERATOR)
#undef QL_DLM_OP_ENUMERATOR
};

inline constexpr int QL_DLM_COMMAND_CLASS_COUNT = 0
#define QL_DLM_OP_COUNT(op, name) +1
    QL_DLM_COMMAND_CLASSES(QL_DLM_OP_COUNT)
#undef QL_DLM_OP_COUNT
    ;

// The ops of commands that own data outside the pools (3 has no class but
// lies in the range): only these are destroyed, with QL_DLM_DESTROY_OWNED.
inline constexpr std::int32_t QL_DLM_FIRST_OWNING_OP = 3;
inline constexpr std::int32_t QL_DLM_LAST_OWNING_OP = 10;
constexpr bool _qlDlm_ownsData(std::int32_t op) { return op >= QL_DLM_FIRST_OWNING_OP && op <= QL_DLM_LAST_OWNING_OP; }

// The flag every destroyer passes.
inline constexpr std::uint32_t QL_DLM_DESTROY_OWNED = 1;

// The class name of an op; null for an op without a class.
const char* _qlDlm_className(std::int32_t op);

// The blanks print adds to the indent for the inner lines: the indent buffer
// has room for this many more characters.
inline constexpr int QL_DLM_INDENT_STEP = 4;

class Command {
 public:
  explicit Command(DlmOp code) : op(static_cast<std::int32_t>(code)) {}
  // A command of an op without a class (tests).
  explicit Command(std::int32_t code) : op(code) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Gives back what the command owns outside the pools, and leaves it owning
  // nothing; the base form has nothing to give back.
  virtual void destroy(std::uint32_t flag);
  // Replays the recorded call; `list` identifies the list being run.
  virtual void execute(void* list) = 0;
  // Writes the command to the stream; the base form writes its own part
  // only, at the indent it is given.
  virtual void print(FILE* out, char* indent);

  std::int32_t op;

 protected:
  // Storage belongs to the pools: a command is never deleted.
  ~Command() = default;
};

// How print writes a field's value.
enum class DlmFieldFormat {
  Enum,    // enumerants and bit masks: 0x%lX
  Int,     // signed integers: %ld
  Uint,    // unsigned integers: %lu
  Real,    // single and double precision: %g
  Byte,    // byte-wide flags: %d
  Ushort,  // the 16-bit line-stipple pattern: %hu
  Data,    // data not printed, by its address: *0x%lX
};

// One field line: the indent, the name, " = ", the value and ";".
template <typename T>
void _qlDlm_printField(FILE* out, const char* indent, const char* name, DlmFieldFormat format, const T& value) {
  switch (format) {
    case DlmFieldFormat::Enum:
      if constexpr (std::is_integral_v<T>) std::fprintf(out, "%s%s = 0x%lX;\n", indent, name, static_cast<unsigned long>(value));
      break;
    case DlmFieldFormat::Int:
      if constexpr (std::is_integral_v<T>) std::fprintf(out, "%s%s = %ld;\n", indent, name, static_cast<long>(value));
      break;
    case DlmFieldFormat::Uint:
      if constexpr (std::is_integral_v<T>) {
        std::fprintf(out, "%s%s = %lu;\n", indent, name, static_cast<unsigned long>(value));
      }
      break;
    case DlmFieldFormat::Real:
      if constexpr (std::is_arithmetic_v<T>) std::fprintf(out, "%s%s = %g;\n", indent, name, static_cast<double>(value));
      break;
    case DlmFieldFormat::Byte:
      if constexpr (std::is_integral_v<T>) std::fprintf(out, "%s%s = %d;\n", indent, name, static_cast<int>(value));
      break;
    case DlmFieldFormat::Ushort:
      if constexpr (std::is_integral_v<T>) {
        std::fprintf(out, "%s%s = %hu;\n", indent, name, static_cast<unsigned short>(value));
      }
      break;
    case DlmFieldFormat::Data:
      // A pointer prints its value, an array inside the command its address.
      if constexpr (std::is_pointer_v<T>) {
        std::fprintf(out, "%s%s = *0x%lX;\n", indent, name, reinterpret_cast<unsigned long>(value));
      } else {
        std::fprintf(out, "%s%s = *0x%lX;\n", indent, name, reinterpret_cast<unsigned long>(&value));
      }
      break;
  }
}

// The print of a class: its name line and brace, then (four blanks further
// in) the Command part and the field lines that `fields` writes, then the
// closing brace at the indent it was given.
template <typename Fields>
void _qlDlm_printCommand(Command& command, FILE* out, char* indent, const char* className, Fields&& fields) {
  std::fprintf(out, "%s%s\n%s{\n", indent, className, indent);
  char* end = indent;
  while (*end != '\0') ++end;
  for (int blank = 0; blank < QL_DLM_INDENT_STEP; ++blank) end[blank] = ' ';
  end[QL_DLM_INDENT_STEP] = '\0';
  command.Command::print(out, indent);
  fields(static_cast<const char*>(indent));
  *end = '\0';
  std::fprintf(out, "%s}\n", indent);
}

// A field of a command class: the member, its name and its print format.
template <auto Member, DlmFieldFormat Format>
struct DlmField {
  static constexpr auto member = Member;
  static constexpr DlmFieldFormat format = Format;
  const char* name;
};

// The classes whose execute replays one exported gl entry point with their
// fields in order. Self lists its fields, in order, in a static
// constexpr fields() returning a tuple of DlmField.
template <typename Self, auto Replay>
class DlmReplayCommand : public Command {
 public:
  explicit DlmReplayCommand(DlmOp code) : Command(code) {}

  void execute(void*) override {
    const Self& self = static_cast<const Self&>(*this);
    std::apply([&self](auto... field) { Replay(self.*(decltype(field)::member)...); }, Self::fields());
  }
  void print(FILE* out, char* indent) override {
    const Self& self = static_cast<const Self&>(*this);
    _qlDlm_printCommand(*this, out, indent, _qlDlm_className(op), [&self, out](const char* inner) {
      std::apply(
          [&](auto... field) {
            (_qlDlm_printField(out, inner, field.name, decltype(field)::format, self.*(decltype(field)::member)), ...);
          },
          Self::fields());
    });
  }

 protected:
  ~DlmReplayCommand() = default;
};

// A replaying class from its field list QL_DLM_FIELDS_<Class>(F), where
// F(type, name, format) names each field in order.
#define QL_DLM_FIELD_MEMBER(type, name, format) type name;
#define QL_DLM_FIELD_DESCRIPTOR(type, name, format) DlmField<&Self::name, DlmFieldFormat::format>{#name},
#define QL_DLM_REPLAY_CLASS(Class, replay)                                                    \
  class Class final : public DlmReplayCommand<Class, &replay> {                               \
   public:                                                                                   \
    using Self = Class;                                                                      \
    Class() : DlmReplayCommand(DlmOp::Class) {}                                              \
    QL_DLM_FIELDS_##Class(QL_DLM_FIELD_MEMBER) static constexpr auto fields() {              \
      return std::tuple{QL_DLM_FIELDS_##Class(QL_DLM_FIELD_DESCRIPTOR)};                     \
    }                                                                                        \
  };

// Op 108: an error found while compiling, recorded when the list runs.
class SetErrorCommand : public Command {
 public:
  explicit SetErrorCommand(GLenum error) : Command(DlmOp::SetErrorCommand), code(error) {}
  void execute(void* list) override;
  void print(FILE* out, char* indent) override;

  GLenum code;
};

// Whether the commands of a draw that GL refuses whole inside a primitive
// (glRect, glDrawArrays, glDrawElements) are refused where the list runs
// now. The first of them (`decides`) finds it out, GL_INVALID_OPERATION
// recorded when refused; those after it go with it.
bool _qlDlm_drawRefused(bool decides);

// A command of such a draw (a piece of its vertices, or the error its
// arguments give), where its list may run inside its caller's primitive:
// there it does nothing but record GL_INVALID_OPERATION; elsewhere it runs
// as any other of its class.
template <class Recorded>
class RefusableDrawCommand final : public Recorded {
 public:
  template <typename... Args>
  explicit RefusableDrawCommand(bool decides, Args&&... args)
      : Recorded(std::forward<Args>(args)...), decides(decides) {}
  void execute(void* list) override {
    if (_qlDlm_drawRefused(decides)) return;
    Recorded::execute(list);
  }

  bool decides;  // the draw's first command
};
