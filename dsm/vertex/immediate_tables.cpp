// The immediate tables, generated from the procedure-record list: each
// attribute entry is the form of its call's template that the table holds;
// Begin, End, the material entries and the array and list-block entries are
// set by name.
#include "vertex/immediate_tables.h"

#include <type_traits>

#include "core/begin_end.h"
#include "vertex/array_paths.h"
#include "vertex/attribute_entries.h"
#include "vertex/material.h"
#include "vertex/vertex_blocks.h"

namespace {

template <typename Proc>
struct ComponentOf;
template <typename First, typename... Rest>
struct ComponentOf<void (*)(First, Rest...)> {
  using type = std::remove_cv_t<std::remove_pointer_t<First>>;
};

// Which groups a table of a form holds.
constexpr bool holds(DsmEntryForm form, DsmAttributeGroup group) {
  switch (form) {
    case DsmEntryForm::Plain:
    case DsmEntryForm::Shadowing:
      return group != DsmAttributeGroup::None;
    case DsmEntryForm::IndexVisual:
      return group == DsmAttributeGroup::Color;
    case DsmEntryForm::RgbaVisual:
      return group == DsmAttributeGroup::Index;
    case DsmEntryForm::QuadStrip:
      return group == DsmAttributeGroup::Vertex;
  }
  return false;
}

// The routine of a record entry in a table of a form, or null.
template <DsmAttributeCall Call, DsmEntryForm Form, typename Proc>
Proc entryOf() {
  if constexpr (!holds(Form, Call.group)) {
    return nullptr;
  } else {
    // The shadowing half keeps nothing of vertices: its vertex entries are
    // the plain ones.
    constexpr DsmEntryForm kForm =
        Form == DsmEntryForm::Shadowing && Call.group == DsmAttributeGroup::Vertex ? DsmEntryForm::Plain : Form;
    return &DsmAttributeEntry<Call, kForm, Proc>::call;
  }
}

template <DsmEntryForm Form>
DsmImmediateTable attributeTable() {
  DsmImmediateTable table{};
#define QL_DSM_ATTRIBUTE_ENTRY(index, slot, kind, returnType, name, params, args) \
  table.name = entryOf<dsmAttributeCallOf(#name), Form, decltype(table.name)>();
  QL_OCM_VERTEX_RECORD(QL_DSM_ATTRIBUTE_ENTRY)
#undef QL_DSM_ATTRIBUTE_ENTRY
  return table;
}

// A half: the attribute entries, then Begin, End, the material entries and
// the entries of the array and list-block paths.
template <DsmEntryForm Form>
DsmImmediateTable half() {
  constexpr bool kShadowing = Form == DsmEntryForm::Shadowing;
  DsmImmediateTable table = attributeTable<Form>();
  table.glBegin = _qlTalvorDSM_begin;
  table.glArrayElement = _qlTalvorDSM_lazyArrayElement;
  table.glMaterialf = kShadowing ? _qlTalvorDSM_glMaterialf_shadow : _qlTalvorDSM_glMaterialf;
  table.glMaterialfv = kShadowing ? _qlTalvorDSM_glMaterialfv_shadow : _qlTalvorDSM_glMaterialfv;
  table.glMateriali = kShadowing ? _qlTalvorDSM_glMateriali_shadow : _qlTalvorDSM_glMateriali;
  table.glMaterialiv = kShadowing ? _qlTalvorDSM_glMaterialiv_shadow : _qlTalvorDSM_glMaterialiv;
  table.glEnd = _qlTalvorDSM_end;
  table.DrawArraysVertices = _qlTalvorDSM_lazyDrawArraysVertices;
  table.DrawElementsVertices = _qlTalvorDSM_lazyDrawElementsVertices;
  table.ExecuteVertexBlock = _qlTalvorDSM_executeVertexBlock;
  table.ArrayElementSecond = _qlTalvorDSM_lazyArrayElement;
  table.DrawArraySetVertices = _qlTalvorDSM_lazyDrawArraySetVertices;
  return table;
}

}  // namespace

const DsmImmediateTable _qlTalvorDSM_immediateProcsPlain = half<DsmEntryForm::Plain>();
const DsmImmediateTable _qlTalvorDSM_immediateProcsShadowing = half<DsmEntryForm::Shadowing>();
const DsmImmediateTable _qlTalvorDSM_indexVisualProcs = attributeTable<DsmEntryForm::IndexVisual>();
const DsmImmediateTable _qlTalvorDSM_rgbaVisualProcs = attributeTable<DsmEntryForm::RgbaVisual>();
const DsmImmediateTable _qlTalvorDSM_quadStripProcs = attributeTable<DsmEntryForm::QuadStrip>();
