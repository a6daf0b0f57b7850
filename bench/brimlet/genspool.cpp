// brimlet-genspool DIR ARTICLES [SEED] [GROUPS] [--crlf]: writes a news spool of generated
// articles for benchmarks and trials, and a score file DIR.score of 100 rules beside it (and
// the same rules in slrn's format as DIR.slrn-score, and rules of the same kinds written for
// Pan as DIR.pan-score).

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/brimlet/spoolgen.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: brimlet-genspool DIR ARTICLES [SEED] [GROUPS] [--crlf]\n";
        return 2;
    }
    brimlet::bench::SpoolOptions options;
    std::string dir = argv[1];
    options.articles = std::strtoull(argv[2], nullptr, 10);
    int positional = 0;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--crlf") {
            options.crlf = true;
        } else if (positional++ == 0) {
            options.seed = std::strtoull(argv[i], nullptr, 10);
        } else {
            options.groups = std::strtoull(argv[i], nullptr, 10);
        }
    }
    brimlet::bench::SpoolSummary summary = brimlet::bench::GenerateSpool(dir, options);
    std::ofstream(dir + ".score", std::ios::binary)
        << brimlet::bench::GenerateScoreFile(100, options.seed);
    std::ofstream(dir + ".slrn-score", std::ios::binary)
        << brimlet::bench::GenerateSlrnScoreFile(100, options.seed);
    std::ofstream(dir + ".pan-score", std::ios::binary)
        << brimlet::bench::GeneratePanScoreFile(100, options.seed);
    std::cout << summary.articles << " articles, " << summary.bytes << " bytes ("
              << (summary.articles ? summary.bytes / summary.articles : 0) << " per article) in "
              << summary.groups.size() << " groups; score file " << dir << ".score\n";
    return 0;
}
