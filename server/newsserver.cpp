/*
 * Turns typed calls into late-bound ones: arguments are packed into Variants, the method name and
 * the argument span go to Invoke, and the returned Variant is converted to the declared type.
 * By-reference parameters travel in local Variants the callee may overwrite, so their contents are
 * read back into the caller's variables after the call. The one piece of state is the wrapped
 * object, which stays the same from construction on.
 */
#include "server/newsserver.h"

#include <array>

namespace server {
namespace {

// A call on the object; by-reference arguments are copied back by the callee writing them.
Variant Call(AutomationObject& object, std::string_view method, std::span<Argument> args) {
    return object.Invoke(method, args);
}

}  // namespace

NewsServer::NewsServer(std::unique_ptr<AutomationObject> object) : m_object(std::move(object)) {
    // With null refused here, the other methods dereference m_object without a check.
    if (!m_object) throw AutomationError("Kein Automatisierungsobjekt");
}

std::unique_ptr<NewsServer> NewsServer::Create(std::string_view progId) {
    return std::make_unique<NewsServer>(CreateOleObject(progId));
}

std::int32_t NewsServer::NewsGrpCount() {
    return Call(*m_object, "NewsGrpCount", {}).toInt();
}

std::string NewsServer::NewsGrpName(std::int32_t index) {
    std::array args{Argument::ByVal(index)};
    return Call(*m_object, "NewsGrpName", args).toString();
}

std::string NewsServer::NewsScoreListFor(const std::string& group) {
    std::array args{Argument::ByVal(group)};
    return Call(*m_object, "NewsScoreListFor", args).toString();
}

std::int32_t NewsServer::NewsGrpOpen(std::string& group) {
    // Moving spares a copy but leaves group without its text until a takeString puts it back, so
    // the failure path has to restore it as well before rethrowing.
    Variant g(std::move(group));
    std::array args{Argument::ByRef(g)};
    Variant result;
    try {
        result = Call(*m_object, "NewsGrpOpen", args);
    } catch (...) {
        group = g.takeString();
        throw;
    }
    group = g.takeString();
    return result.toInt();
}

namespace {

// A throwing call leaves the caller's handle as it was. Otherwise handle is updated before the
// result is converted, so it keeps what the callee wrote even if the result is no number.
std::int32_t HandleCall(AutomationObject& object, std::string_view method, std::int32_t& handle) {
    Variant h(handle);
    std::array args{Argument::ByRef(h)};
    Variant result = Call(object, method, args);
    handle = h.toInt();
    return result.toInt();
}

}  // namespace

std::int32_t NewsServer::NewsArtCount(std::int32_t& handle) {
    return HandleCall(*m_object, "NewsArtCount", handle);
}

std::int32_t NewsServer::NewsArtNoMax(std::int32_t& handle) {
    return HandleCall(*m_object, "NewsArtNoMax", handle);
}

std::int32_t NewsServer::NewsArtNoMin(std::int32_t& handle) {
    return HandleCall(*m_object, "NewsArtNoMin", handle);
}

std::string NewsServer::NewsArtText(std::int32_t& handle, std::int32_t& articleNumber) {
    Variant h(handle), n(articleNumber);
    std::array args{Argument::ByRef(h), Argument::ByRef(n)};
    Variant result = Call(*m_object, "NewsArtText", args);
    handle = h.toInt();
    articleNumber = n.toInt();
    return result.takeString();
}

void NewsServer::NewsGrpClose(std::int32_t& handle) {
    Variant h(handle);
    std::array args{Argument::ByRef(h)};
    Call(*m_object, "NewsGrpClose", args);
    handle = h.toInt();
}

bool NewsServer::Offers(std::string_view method) const {
    return m_object->Offers(method);
}

std::int32_t NewsServer::NewsArtNoAtMost(std::int32_t& handle, std::int32_t& number,
                                         const std::string& cutoff, std::string& date) {
    // d starts Empty, so a server that writes no date gives an empty string; whatever date held
    // before is not sent.
    Variant h(handle), n(number), d;
    std::array args{Argument::ByRef(h), Argument::ByRef(n), Argument::ByVal(cutoff),
                    Argument::ByRef(d)};
    Variant result = Call(*m_object, "NewsArtNoAtMost", args);
    handle = h.toInt();
    number = n.toInt();
    date = d.takeString();
    return result.toInt();
}

std::int32_t NewsServer::NewsScoreTest(std::string& group, std::string& article,
                                       std::string& matches) {
    // All three strings, the whole article among them, are moved out of the caller's variables.
    // Both the catch branch and the normal path must therefore give back all three.
    Variant g(std::move(group)), a(std::move(article)), m(std::move(matches));
    std::array args{Argument::ByRef(g), Argument::ByRef(a), Argument::ByRef(m)};
    Variant result;
    try {
        result = Call(*m_object, "NewsScoreTest", args);
    } catch (...) {
        group = g.takeString();
        article = a.takeString();
        matches = m.takeString();
        throw;
    }
    group = g.takeString();
    article = a.takeString();
    matches = m.takeString();
    return result.toInt();
}

}  // namespace server
