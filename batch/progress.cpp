/*
 * Rewrites one terminal line with carriage returns, padding a shorter text with spaces; m_shown,
 * the widest text since the last wipe, sets the padding and tells Clear how much to blank.
 */
#include "batch/progress.h"

#include <algorithm>

namespace batch {

void TerminalProgress::Progress(const std::string& text) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // After a wipe m_shown is 0, so the next text appears at once.
    if (m_shown != 0 && now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    std::string line = "\r" + text;
    if (text.size() < m_shown) line.append(m_shown - text.size(), ' ');
    m_err << line << std::flush;
    m_shown = std::max(m_shown, text.size());
}

void TerminalProgress::Scored(std::int32_t /*articleNumber*/, const std::string& /*article*/,
                              const tHeader& /*header*/) {
    ++m_scored;
}

void TerminalProgress::Clear() {
    if (m_shown == 0) return;
    m_err << '\r' << std::string(m_shown, ' ') << '\r' << std::flush;
    m_shown = 0;
}

}  // namespace batch
