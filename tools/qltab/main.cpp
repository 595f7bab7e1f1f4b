// qltab: the display control panel's property sheet on the command line.
#include <iostream>
#include <string>
#include <vector>

#include "sheet_steps.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return qltab::RunSheetSteps(arguments, std::cout, std::cerr);
}
