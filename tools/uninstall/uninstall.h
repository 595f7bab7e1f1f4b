// The uninstaller, qlbkqrmv: after one confirmation it removes the driver
// set from the machine (the client-driver registration, the video resource
// map entry, the display tab's shell registration, the service, event-log,
// hardware-profile and driver-instance keys of the sibling driver set in
// every control set, and the driver files of both sets) and restarts the
// machine so that files still in use go at the restart.
//
// What stays: the driver set's own service key (the device key, the OpenGL
// settings and configurations below it), the users' settings, the legacy
// instance key, the modelling host's plug-in and the uninstaller itself.
// The sibling set's files and service go without a question of their own.
//
// Each removal answers 0 or the number of the step that failed.
#pragma once

#include "registry_key.h"
#include "win32/types.h"

namespace qluninstall {

// The confirmation.
inline constexpr char kQuestion[] = "This will remove all QL Brevane kq drivers; continue?";
inline constexpr char kQuestionCaption[] = "WARNING";

// The program: 1 when the user declines, else RebootSystem's result.
int UninstallMain();

void RemoveRegistryEntries();
int RemoveOpenGLDriverValues();
int RemoveVideoResourceMap();
// The class identifier is used only when it is the tab's own; otherwise its
// Approved value and class keys stay.
int RemoveDisplayTabRegistration();
// The sibling set's keys below one control-set root (a key opened with
// KEY_QUERY_VALUE); a part that does not open is skipped.
void RemoveServiceKeys(HKEY root);

// Deletes `name` below `parent` with every subkey; `key` is that key, open
// with all access. It is closed here (once, whatever the result).
int DeleteKeyTree(HKEY parent, qltools::RegKey& key, const char* name);
// Deletes the `count` subkeys of `key`, from the last index down.
int DeleteSubKeys(HKEY key, DWORD count);

// 0, or the position (1 to 11) in the own set of the first file that could
// be neither deleted nor scheduled; every file of the list is tried.
int RemoveDriverFiles();

}  // namespace qluninstall
