/*
 * Asks isatty about standard error; redirected to a file, it gives false.
 */
#include "batch/batchoptions.h"

#include <unistd.h>

namespace batch {

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace batch
