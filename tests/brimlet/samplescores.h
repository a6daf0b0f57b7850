#pragma once
// The bundled sample spool scored with a score file of the tests (slrn's and Pan's readings),
// on 15 December 2026 at noon in UTC, against scores worked out by hand.

#include <cstdint>
#include <span>
#include <string>

#include "server/newsserver.h"

namespace brimlet {

struct SampleScore {
    const char* group;
    std::int32_t number;
    std::int32_t score;
};

// The sample spool with tests/brimlet/<folder>/scores read in the given format.
server::NewsServer SampleServer(const std::string& folder, const std::string& format);

// Scores every article of the sample's three groups: each must be in expected, with its score.
void ExpectSampleScores(server::NewsServer& news, std::span<const SampleScore> expected);

}  // namespace brimlet
