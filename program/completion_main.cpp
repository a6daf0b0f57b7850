// brimlet-scoretest-completion: prints the bash completion of brimlet-scoretest, made from the
// program's table of options; the build installs its output.

#include <iostream>

#include "program/completion.h"

int main() {
    std::cout << program::BashCompletion();
    std::cout.flush();
    return std::cout ? 0 : 1;
}
