// Binding a context's hardware state to the work that follows: every
// make-current, the hand-over of the immediate entries to the client driver
// and the reload of the GL state's current values through them.
#pragma once

#include "win32/types.h"

// The makeCurrent slot: no operation mode stands any more (each is
// re-established at its next use), the record takes the device context of
// this make-current, and the kernel attaches the context's window (and
// writes the window rectangle into the record).
void _qlTalvorDSM_makeCurrent();
// The installImmediateTable slot: hands the context's immediate entries to
// the client driver.
void _qlTalvorDSM_installImmediateTable();
// The reloadCurrentState slot: DSM_RELOAD_ATTRIBUTES re-sends the current
// colour, normal, texture coordinates, edge flag and colour index,
// DSM_RELOAD_MATERIALS the front and back materials, through the context's
// own immediate entries; the materials' colour indexes are copied into the
// record.
void _qlTalvorDSM_reloadCurrentState(DWORD mask);
