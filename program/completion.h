#pragma once
// The bash completion of brimlet-scoretest, written from the program's table of options, so
// that it offers every option and the values each one takes.

#include <string>

namespace program {

// The completion script: every option; files, folders or the values named in the table after
// an option that takes them; after --batch the groups of the news server that the options on
// the line so far configure (the program lists them itself).
std::string BashCompletion();

}  // namespace program
