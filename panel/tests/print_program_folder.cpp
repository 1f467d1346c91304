// Prints the program folder as the starter panel finds it.
#include <iostream>

#include "program_folder.h"

int main() {
  std::cout << vp::panel::ExecutableFolder() << '\n';
  return 0;
}
