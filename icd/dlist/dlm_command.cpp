// The command base, the class names and the error command.
#include "dlist/dlm_command.h"

#include <array>

#include "core/ogl_error.h"

namespace {

// One past the highest op.
constexpr int kOpLimit = [] {
  int limit = 0;
// Taking the maximum makes the result independent of table order; with 108 as the highest op the
// limit is 109.
#define QL_DLM_OP_LIMIT(op, name) limit = op >= limit ? op + 1 : limit;
  QL_DLM_COMMAND_CLASSES(QL_DLM_OP_LIMIT)
#undef QL_DLM_OP_LIMIT
  return limit;
}();

// Indexed directly by op. The value-initialized array leaves null at ops without a class, such as
// 0, 3 and 11.
constexpr std::array<const char*, kOpLimit> kClassNames = [] {
  std::array<const char*, kOpLimit> names{};
#define QL_DLM_CLASS_NAME(op, name) names[op] = #name;
  QL_DLM_COMMAND_CLASSES(QL_DLM_CLASS_NAME)
#undef QL_DLM_CLASS_NAME
  return names;
}();

}  // namespace

// The range check comes before the indexing, so a negative op or one from 109 up yields null.
const char* _qlDlm_className(std::int32_t op) { return op >= 0 && op < kOpLimit ? kClassNames[op] : nullptr; }

void Command::destroy(std::uint32_t) {}

void Command::print(FILE* out, char* indent) {
  // The indent buffer is only read here; the deeper op line gets its four blanks from the format
  // string.
  std::fprintf(out, "%sCommand\n%s{\n", indent, indent);
  std::fprintf(out, "%s    op = %d\n%s}\n", indent, op, indent);
}

void SetErrorCommand::execute(void*) { _qlOgl_setError(code); }

void SetErrorCommand::print(FILE* out, char* indent) {
  _qlDlm_printCommand(*this, out, indent, "SetErrorCommand", [this, out](const char* inner) {
    _qlDlm_printField(out, inner, "code", DlmFieldFormat::Enum, code);
  });
}
