#pragma once
// Late-bound automation: objects answer calls by method name with variant arguments,
// some of which go by reference. Classes are found by ProgID.

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/variant.h"

namespace server {

// Raised by every failing automation call; the message names what failed, in German.
class AutomationError : public std::runtime_error {
  public:
    // What failed: the server or the call (the caller's work ends there); only the one item
    // the call asked for, such as an article that cannot be read or is too large, while the
    // server works on (the caller may pass over it); or the call, in a way the server has mended
    // by changing how it works (a peer that drops pipelined commands is then asked one request
    // at a time): the caller may make the same call again, and the message says what changed.
    enum class Kind { Failure, Undeliverable, Retry };

    explicit AutomationError(const std::string& message, Kind kind = Kind::Failure)
        : std::runtime_error(message), m_kind(kind) {}

    Kind kind() const { return m_kind; }

  private:
    Kind m_kind;
};

// One positional argument: a value, or a reference to the caller's variable, into which
// the callee may write.
class Argument {
  public:
    static Argument ByVal(Variant value) { return Argument(std::move(value), nullptr); }
    static Argument ByRef(Variant& target) { return Argument({}, &target); }

    bool isByRef() const { return m_target != nullptr; }
    Variant& value() { return isByRef() ? *m_target : m_value; }
    const Variant& value() const { return isByRef() ? *m_target : m_value; }

  private:
    Argument(Variant value, Variant* target) : m_value(std::move(value)), m_target(target) {}
    Variant m_value;
    Variant* m_target;
};

// An object that answers late-bound calls.
class AutomationObject {
  public:
    virtual ~AutomationObject() = default;
    // Calls the method by name (letter case ignored); throws AutomationError when the name
    // is unknown, the arguments do not fit or the call itself fails.
    virtual Variant Invoke(std::string_view method, std::span<Argument> args) = 0;
    // Whether the object answers the method (letter case ignored), as the name lookup of a
    // late-bound call tells it. An object that does not say (this default) is known to answer
    // only the ten methods every news server has.
    virtual bool Offers(std::string_view method) const;
};

using ClassFactory = std::function<std::unique_ptr<AutomationObject>()>;

// Registers (or replaces) the class behind a ProgID; letter case of the ProgID is ignored.
void RegisterClass(std::string_view progId, ClassFactory factory);
// Removes a registration; for tests.
void UnregisterClass(std::string_view progId);

// Makes an instance of the class registered for the ProgID; throws AutomationError
// when none is registered or the class fails to start.
std::unique_ptr<AutomationObject> CreateOleObject(std::string_view progId);

// Helpers for implementers of Invoke: check the argument count and kinds, naming the
// method in the message.
void ExpectArgCount(std::string_view method, std::span<Argument> args, std::size_t count);
std::int32_t IntArg(std::string_view method, std::span<Argument> args, std::size_t index);
std::string StringArg(std::string_view method, std::span<Argument> args, std::size_t index);
// StringArg without the copy, for large texts; valid while the argument is not written.
const std::string& StringArgRef(std::string_view method, std::span<Argument> args,
                                std::size_t index);

}  // namespace server
