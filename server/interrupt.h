#pragma once
// How a caller that makes a long series of calls (a test run in a window) lets a call that
// waits on something outside (a network peer) keep the caller's window working and learn that
// the caller wants to stop. Outside any such scope a waiting call lets no user input through
// and is never asked to stop.

#include <functional>

#include "server/automation.h"

namespace server {

// Raised by a call that gave up waiting because the caller wants to stop; the caller ends
// as after its own stop, without an error.
class CallStopped : public AutomationError {
  public:
    CallStopped() : AutomationError("Abgebrochen") {}
};

// While it lives, calls made from this thread may process user input while they wait and ask
// stopWanted (cheap, asked a few times a second) whether to give up with CallStopped. Scopes
// nest; the innermost counts.
class InterruptScope {
  public:
    explicit InterruptScope(std::function<bool()> stopWanted);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

  private:
    friend bool CallerWantsStop();
    std::function<bool()> m_stopWanted;
    InterruptScope* m_outer;
};

// Whether a call runs inside an InterruptScope.
bool CallerTakesInput();
// Whether the innermost scope's caller wants to stop; false outside any scope.
bool CallerWantsStop();

}  // namespace server
