// The OpenGL entry points the client driver exports, generated from the one
// entry list (gl/procs.h): one per dispatch slot 0 to 335 under its command
// name, and the extension entries as the table below says, under their own
// names or as _qlOcm_<name>_onionskin. Each one calls slot n of the current
// context's table with its arguments and returns that call's result; with no
// current context it does nothing and returns 0.
//
// The device module links against these (its software replay of compiled
// vertex blocks calls glBegin, glEnd, glColor3fv, ...).
#pragma once

#include "gl/procs.h"

// How each extension entry is exported: NAME under its own name, ONIONSKIN as
// _qlOcm_<name>_onionskin, BOTH as both names for one function.
#define QL_ICD_EXT_EXPORT_glColorTableEXT ONIONSKIN
#define QL_ICD_EXT_EXPORT_glColorSubTableEXT ONIONSKIN
#define QL_ICD_EXT_EXPORT_glCopyTexSubImage3DEXT NAME
#define QL_ICD_EXT_EXPORT_glGetColorTableEXT ONIONSKIN
#define QL_ICD_EXT_EXPORT_glGetColorTableParameterivEXT ONIONSKIN
#define QL_ICD_EXT_EXPORT_glGetColorTableParameterfvEXT ONIONSKIN
#define QL_ICD_EXT_EXPORT_glTexImage3DEXT BOTH
#define QL_ICD_EXT_EXPORT_glTexSubImage3DEXT BOTH

// QL_ICD_GL_EXPORTS() expands, for every exported name, to
//   QL_ICD_EXPORT(exportName, slot, returnType, params, args)
// or, for the second name of a BOTH entry,
//   QL_ICD_EXPORT_ALIAS(exportName, targetName, returnType, params)
// both defined by the user of the list.
#define QL_ICD_GL_EXPORTS() QL_OCM_RECORD(QL_ICD_EXPORT_ROW)
#define QL_ICD_EXPORT_ROW(index, slot, kind, returnType, name, params, args) \
  QL_ICD_EXPORT_ROW_##kind(slot, returnType, name, params, args)
#define QL_ICD_EXPORT_ROW_GL(slot, returnType, name, params, args) \
  QL_ICD_EXPORT(name, slot, returnType, params, args)
#define QL_ICD_EXPORT_ROW_PRIV(slot, returnType, name, params, args)
#define QL_ICD_EXPORT_ROW_EXT(slot, returnType, name, params, args) \
  QL_ICD_EXT_FORM(QL_ICD_EXT_EXPORT_##name, slot, returnType, name, params, args)
#define QL_ICD_EXT_FORM(form, ...) QL_ICD_EXT_FORM_EXPAND(form, __VA_ARGS__)
#define QL_ICD_EXT_FORM_EXPAND(form, ...) QL_ICD_EXT_##form(__VA_ARGS__)
#define QL_ICD_EXT_NAME(slot, returnType, name, params, args) QL_ICD_EXPORT(name, slot, returnType, params, args)
#define QL_ICD_EXT_ONIONSKIN(slot, returnType, name, params, args) \
  QL_ICD_EXPORT(_qlOcm_##name##_onionskin, slot, returnType, params, args)
#define QL_ICD_EXT_BOTH(slot, returnType, name, params, args) \
  QL_ICD_EXPORT(name, slot, returnType, params, args)        \
  QL_ICD_EXPORT_ALIAS(_qlOcm_##name##_onionskin, name, returnType, params)

// The declarations.
#define QL_ICD_EXPORT(exportName, slot, returnType, params, args) \
  __attribute__((visibility("default"))) returnType exportName params;
#define QL_ICD_EXPORT_ALIAS(exportName, targetName, returnType, params) \
  __attribute__((visibility("default"))) returnType exportName params;
extern "C" {
QL_ICD_GL_EXPORTS()
}
#undef QL_ICD_EXPORT
#undef QL_ICD_EXPORT_ALIAS
