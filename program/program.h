#pragma once
// The life of the windows: the main window first, then the other forms, the message loop, and
// the forms destroyed in reverse order.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "program/cmdline.h"

namespace program {

// Makes the forms that follow the main window, in their order of creation.
using FormFactory = std::function<std::vector<std::unique_ptr<QWidget>>()>;

// Needs the Application. Creates the main window (global Haupt), then the other forms; shows
// the main window and runs the message loop until it closes; destroys the forms in reverse
// order, the main window last. Returns the exit code: 0 without any loop and without the
// other forms when start-up found no groups, since the program then ends untouched.
int RunForms(const appcore::StartOptions& options, const FormFactory& createForms);

}  // namespace program
