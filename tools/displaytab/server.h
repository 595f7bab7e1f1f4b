// The tab's COM server: the class it serves, the module's object count and
// the page rules of the extension object.
#pragma once

#include <string>

#include "win32/shell.h"

namespace qltab {

// CLSID_DisplayTabExtension as a GUID.
const CLSID& DisplayTabClassId();

// Destroys the extension objects still alive (those whose pages a sheet
// kept); the library's detach.
void ReclaimExtensions();

// The objects alive (class factories and extension objects).
long ModuleObjectCount();

// The display device name the data object carries (UTF-16, narrowed to its
// low bytes), bounded by the global memory's size and by 255 characters;
// false when no format or no data can be had.
bool DeviceNameOf(IDataObject* data, std::string& name);

}  // namespace qltab
