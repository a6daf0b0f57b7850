#pragma once
// The answer a test gives in place of a standard dialog (colour, font), so that window tests
// never wait for a person.

#include <functional>
#include <optional>

class QWidget;

namespace viewer {

// Given the value the dialog opens on and its parent, the chosen value or nullopt for cancel.
template <typename Value>
using DialogAnswer = std::function<std::optional<Value>(const Value& initial, QWidget* parent)>;

}  // namespace viewer
