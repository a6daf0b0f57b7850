#pragma once
// The value that travels through a late-bound call: empty, a 32-bit integer or a string.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace server {

class Variant {
  public:
    enum class Kind { Empty, Integer, String };

    Variant() = default;
    Variant(std::int32_t value) : m_value(value) {}  // NOLINT: implicit by design
    Variant(std::string value) : m_value(std::move(value)) {}
    Variant(std::string_view value) : m_value(std::string(value)) {}
    Variant(const char* value) : m_value(std::string(value)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }

    // Conversions as the automation layer makes them: an integer reads a decimal string,
    // a string reads an integer as its decimal text, empty is 0 or "". Throws
    // AutomationError when a string is not a whole number.
    std::int32_t toInt() const;
    std::string toString() const;
    // The string held, without a copy; throws AutomationError for the other kinds.
    const std::string& stringRef() const;

    // Moves the string out (for large by-reference texts); converts other kinds.
    std::string takeString();

    bool operator==(const Variant&) const = default;

  private:
    std::variant<std::monostate, std::int32_t, std::string> m_value;
};

// Name of a kind for error messages ("leer", "Ganzzahl", "Text").
std::string_view KindName(Variant::Kind kind);

}  // namespace server
