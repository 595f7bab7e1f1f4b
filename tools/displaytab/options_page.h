// The Options page: the named configurations in a sorted list, twelve
// option boxes bound to the selected configuration, Save As and Delete, and
// Apply, which applies "*Compatibility Mode" and then the selection.
#pragma once

#include <string>

#include "classlib/dialogs.h"

namespace qltab {

// The 1600-pixel messages: which one a desktop width and a configuration
// name call for, given the two ignore flags.
enum class ResolutionMessage { None, Information1600, Warning1600, InformationOther };
ResolutionMessage ResolutionMessageFor(int width, const std::string& name, bool ignoreWarning,
                                       bool ignoreInformation);

class COptionsPage : public CPropertyPage {
 public:
  COptionsPage();
  BOOL OnSetActive() override;
  BOOL OnApply() override;

 private:
  void LoadConfigIntoOptions();
  void RefreshOptionControls();
  void SaveOptionsToCustom();
  void CheckResolution1600();
  void OnOptionClicked(int control);
  void OnSelectionChanged();
  void OnSaveAs();
  void OnDelete();
  std::string SelectedName() const;
  void SelectName(const std::string& name);
  bool Checked(int control) const;
};

}  // namespace qltab
