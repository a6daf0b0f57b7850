#pragma once
// The message of the automation error a call throws, for tests that compare messages.

#include <functional>
#include <string>

#include "server/automation.h"

namespace testutil {

// The message of the server::AutomationError that call throws; "(kein Fehler)" when it
// throws none.
inline std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const server::AutomationError& error) {
        return error.what();
    }
    return "(kein Fehler)";
}

}  // namespace testutil
