#pragma once
// The one place where the program shows modal message boxes, so that window tests can answer
// them through a hook instead of a person.

#include <functional>
#include <string>

class QWidget;

namespace app {

class MessageBox {
  public:
    using Hook = std::function<void(const std::string& caption, const std::string& text)>;

    // A modal box with the error icon and one OK button; caption and text are local 8-bit
    // text. Returns when the box is dismissed, or at once when a hook is set.
    static void Critical(QWidget* parent, const std::string& caption, const std::string& text);

    // While a hook is set, no box is shown and the hook receives caption and text. An empty
    // function removes the hook.
    static void SetTestHook(Hook hook);
};

}  // namespace app
