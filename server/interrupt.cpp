#include "server/interrupt.h"

namespace server {
namespace {

// The automation objects live in one thread each, as in a single-threaded apartment.
thread_local InterruptScope* t_innermost = nullptr;

}  // namespace

InterruptScope::InterruptScope(std::function<bool()> stopWanted)
    : m_stopWanted(std::move(stopWanted)), m_outer(t_innermost) {
    t_innermost = this;
}

InterruptScope::~InterruptScope() {
    t_innermost = m_outer;
}

bool CallerTakesInput() {
    return t_innermost != nullptr;
}

bool CallerWantsStop() {
    return t_innermost && t_innermost->m_stopWanted && t_innermost->m_stopWanted();
}

}  // namespace server
