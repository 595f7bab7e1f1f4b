// Binding the device module to a context. Least form until the module
// binding is built: one module, named by the kernel, loaded once per
// process; its records created with the preset the life cycle needs.
#pragma once

#include "icd/icd_context.h"
#include "core/sum_context.h"

// Binds the module's info entry into the context's layer; 0 or -1.
int _qlDsm_selectKey(GlobContext* glob, SumContext* sum, HDC hdc);
// Creates the device records of every layer and calls the module's
// createContext; 0 or -1. The mirrors are as before afterwards.
int _qlGlob_createDsmContexts(GlobContext* glob, SumContext* sum, DiPublicContext* diPublic);
// Presets the slots of a fresh DsmPublicContext.
void _qlDsm_initProcDefaults(DsmPublicContext* dsmPublic);
// Fills the services record; 0.
int _qlDi_initPublicContext(DiPublicContext* diPublic, OglContext* ogl, SumContext* sum, int flags);

// Unloads the bound module, so that the next creation binds afresh (tests).
void _qlDsm_forgetModule();
