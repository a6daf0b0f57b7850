#pragma once
// The progress text of a command-line run on a terminal, rewritten in place at most ten times
// a second and wiped at the end; and the count of the articles scored.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "app/core/testrun.h"

namespace batch {

class TerminalProgress : public appcore::TestRunObserver {
  public:
    TerminalProgress(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;
    ~TerminalProgress() override { Clear(); }

    void Progress(const std::string& text) override;
    void Scored(std::int32_t articleNumber, const std::string& article,
                const tHeader& header) override;
    void Clear();
    // The articles the run has read and scored so far (those the test period keeps).
    std::int64_t ArticlesScored() const { return m_scored; }

  private:
    std::ostream& m_err;
    bool m_enabled;
    std::size_t m_shown = 0;
    std::int64_t m_scored = 0;
    std::chrono::steady_clock::time_point m_last;
};

}  // namespace batch
