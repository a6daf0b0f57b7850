/*
 * Converts a late-bound value when it is read, by asking for one alternative after another and
 * treating what is left as Empty. Only stringRef refuses to convert, since it must return a
 * reference to a string the value really holds.
 */
#include "server/variant.h"

#include <charconv>

#include "server/automation.h"

namespace server {

std::string_view KindName(Variant::Kind kind) {
    switch (kind) {
        case Variant::Kind::Empty:
            return "leer";
        case Variant::Kind::Integer:
            return "Ganzzahl";
        case Variant::Kind::String:
            return "Text";
    }
    return "?";
}

std::int32_t Variant::toInt() const {
    if (const auto* i = std::get_if<std::int32_t>(&m_value)) return *i;
    if (const auto* s = std::get_if<std::string>(&m_value)) {
        std::int32_t result = 0;
        const char* first = s->data();
        const char* last = first + s->size();
        while (first < last && (*first == ' ' || *first == '\t')) ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
        // std::from_chars reads a minus sign but no plus sign, so "+5" needs this step.
        if (first < last && *first == '+') ++first;
        auto [end, ec] = std::from_chars(first, last, result);
        // The whole trimmed text must be used up: " 42 " gives 42, while "4x", a blank string and
        // a number beyond 32 bits throw.
        if (first == last || ec != std::errc() || end != last)
            throw AutomationError("Typkonflikt: '" + *s + "' ist keine Ganzzahl");
        return result;
    }
    return 0;
}

std::string Variant::toString() const {
    if (const auto* s = std::get_if<std::string>(&m_value)) return *s;
    if (const auto* i = std::get_if<std::int32_t>(&m_value)) return std::to_string(*i);
    return {};
}

const std::string& Variant::stringRef() const {
    if (const auto* s = std::get_if<std::string>(&m_value)) return *s;
    throw AutomationError(std::string("Typkonflikt: ") + std::string(KindName(kind())) +
                          " ist kein Text");
}

std::string Variant::takeString() {
    if (auto* s = std::get_if<std::string>(&m_value)) {
        std::string result = std::move(*s);
        // Set to Empty because a moved-from string has unspecified content; a second take then
        // gives "". An integer is converted and stays in place.
        m_value = std::monostate{};
        return result;
    }
    return toString();
}

}  // namespace server
