/*
 * Creates automation objects by ProgID and checks the arguments of their calls. Registration,
 * removal and creation share one map, whose keys are upper-cased ProgIDs, so the three agree
 * whatever the letter case. The argument helpers go through ArgAt for the bounds check and then
 * test the kind; failed checks end in an AutomationError.
 */
#include "server/automation.h"

#include <map>

namespace server {
namespace {

std::string UpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// The map is built on first use, so classes may be registered even while other files' static
// objects are being initialised.
std::map<std::string, ClassFactory>& Registry() {
    static std::map<std::string, ClassFactory> registry;
    return registry;
}

}  // namespace

bool AutomationObject::Offers(std::string_view /*method*/) const {
    return false;
}

void RegisterClass(std::string_view progId, ClassFactory factory) {
    Registry()[UpperAscii(progId)] = std::move(factory);
}

void UnregisterClass(std::string_view progId) {
    Registry().erase(UpperAscii(progId));
}

std::unique_ptr<AutomationObject> CreateOleObject(std::string_view progId) {
    auto it = Registry().find(UpperAscii(progId));
    // The message holds "ü" as the single Latin-1 byte 0xFC, not as UTF-8.
    if (it == Registry().end())
        throw AutomationError("Ung\xFCltige Klassenzeichenfolge: '" + std::string(progId) + "'");
    // A copy: the factory may replace its own registration while it runs.
    ClassFactory factory = it->second;
    std::unique_ptr<AutomationObject> object;
    try {
        object = factory();
    } catch (const AutomationError&) {
        // This handler must come first: AutomationError is itself a std::exception, and the next
        // one would wrap it again and turn its kind into Failure.
        throw;
    } catch (const std::exception& e) {
        throw AutomationError("Objekt '" + std::string(progId) +
                              "' konnte nicht erzeugt werden: " + e.what());
    }
    // A factory may also report failure by returning null; callers therefore get an object or an
    // exception.
    if (!object)
        throw AutomationError("Objekt '" + std::string(progId) + "' konnte nicht erzeugt werden");
    return object;
}

void ExpectArgCount(std::string_view method, std::span<Argument> args, std::size_t count) {
    if (args.size() != count)
        throw AutomationError(std::string(method) + ": falsche Anzahl von Argumenten (" +
                              std::to_string(args.size()) + " statt " + std::to_string(count) +
                              ")");
}

namespace {

// The index counts from 0, the message from 1: index 0 missing is reported as "Argument 1". For a
// by-reference argument the result refers to the caller's own variable.
const Variant& ArgAt(std::string_view method, std::span<Argument> args, std::size_t index) {
    if (index >= args.size())
        throw AutomationError(std::string(method) + ": Argument " + std::to_string(index + 1) +
                              " fehlt");
    return args[index].value();
}

}  // namespace

// Nothing is converted: a string holding "5" is refused, not parsed.
std::int32_t IntArg(std::string_view method, std::span<Argument> args, std::size_t index) {
    const Variant& v = ArgAt(method, args, index);
    if (v.kind() != Variant::Kind::Integer)
        throw AutomationError(std::string(method) + ": Argument " + std::to_string(index + 1) +
                              " muss eine Ganzzahl sein, nicht " + std::string(KindName(v.kind())));
    return v.toInt();
}

std::string StringArg(std::string_view method, std::span<Argument> args, std::size_t index) {
    return StringArgRef(method, args, index);
}

// The reference leads into the argument or, when by reference, into the caller's variable, so that
// storage must outlive its use.
const std::string& StringArgRef(std::string_view method, std::span<Argument> args,
                                std::size_t index) {
    const Variant& v = ArgAt(method, args, index);
    if (v.kind() != Variant::Kind::String)
        throw AutomationError(std::string(method) + ": Argument " + std::to_string(index + 1) +
                              " muss ein Text sein, nicht " + std::string(KindName(v.kind())));
    return v.stringRef();
}

}  // namespace server
