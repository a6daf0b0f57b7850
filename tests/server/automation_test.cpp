/*
 * Exercises the class registry and the argument helpers through a small object whose Invoke uses
 * those helpers itself. The registry keeps its entries between calls, so each test that registers
 * a class removes it again. Error texts are compared in full through MessageOf, which also turns a
 * missing exception into a mismatch.
 */
#include "server/automation.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/server/messageof.h"

namespace server {
namespace {

using testutil::MessageOf;

// Checks the count before reading either argument, so a wrong count is reported ahead of a wrong
// type. The method name only feeds the error texts; "a" and 1 give "a1".
class Echo : public AutomationObject {
  public:
    Variant Invoke(std::string_view method, std::span<Argument> args) override {
        ExpectArgCount(method, args, 2);
        return StringArg(method, args, 0) + std::to_string(IntArg(method, args, 1));
    }
};

TEST(Registry, FindsClassIgnoringLetterCase) {
    RegisterClass("Test.Echo", [] { return std::make_unique<Echo>(); });
    auto object = CreateOleObject("TEST.ECHO");
    std::array args{Argument::ByVal("a"), Argument::ByVal(1)};
    EXPECT_EQ(object->Invoke("x", args).toString(), "a1");
    UnregisterClass("test.echo");
    // 0xFC is the single Latin-1 byte for ü. The message quotes the name as the caller wrote it,
    // not in the lower case used for removal.
    EXPECT_EQ(MessageOf([] { CreateOleObject("Test.Echo"); }),
              "Ung\xFCltige Klassenzeichenfolge: 'Test.Echo'");
}

TEST(Registry, FactoryFailuresNameTheClass) {
    struct Case {
        ClassFactory factory;
        std::string message;
    };
    // An AutomationError passes through unchanged, another exception has its text appended after
    // the class name, and a null result gives the same sentence without a cause.
    const Case cases[] = {
        {[]() -> std::unique_ptr<AutomationObject> { throw AutomationError("Spool fehlt"); },
         "Spool fehlt"},
        {[]() -> std::unique_ptr<AutomationObject> { throw std::runtime_error("kaputt"); },
         "Objekt 'Test.Fail' konnte nicht erzeugt werden: kaputt"},
        {[] { return std::unique_ptr<AutomationObject>(); },
         "Objekt 'Test.Fail' konnte nicht erzeugt werden"},
    };
    for (const Case& c : cases) {
        // Registering the name again replaces the previous factory, so the loop needs no removal
        // between cases.
        RegisterClass("Test.Fail", c.factory);
        EXPECT_EQ(MessageOf([] { CreateOleObject("Test.Fail"); }), c.message);
    }
    UnregisterClass("Test.Fail");
}

TEST(Registry, FactoryMayReplaceItsOwnRegistration) {
    RegisterClass("Test.Self", [] {
        // Replaces the entry whose factory is running at this moment, so creation must not rely on
        // that entry staying unchanged during the call.
        RegisterClass("Test.Self", [] { return std::make_unique<Echo>(); });
        return std::make_unique<Echo>();
    });
    EXPECT_NE(CreateOleObject("Test.Self"), nullptr);
    EXPECT_NE(CreateOleObject("Test.Self"), nullptr);
    UnregisterClass("Test.Self");
}

TEST(ArgumentHelpers, NameMethodAndArgument) {
    Echo echo;
    struct Case {
        std::vector<Variant> values;
        std::string message;
    };
    // Positions in the messages count from 1 while the helpers count from 0. IntArg refuses the
    // text "1", although Variant::toInt converts such text.
    const Case cases[] = {
        {{}, "Foo: falsche Anzahl von Argumenten (0 statt 2)"},
        {{Variant("a"), Variant(1), Variant(2)}, "Foo: falsche Anzahl von Argumenten (3 statt 2)"},
        {{Variant(1), Variant(1)}, "Foo: Argument 1 muss ein Text sein, nicht Ganzzahl"},
        {{Variant("a"), Variant("1")}, "Foo: Argument 2 muss eine Ganzzahl sein, nicht Text"},
        {{Variant("a"), Variant()}, "Foo: Argument 2 muss eine Ganzzahl sein, nicht leer"},
    };
    for (const Case& c : cases) {
        std::vector<Argument> args;
        for (const Variant& v : c.values) args.push_back(Argument::ByVal(v));
        EXPECT_EQ(MessageOf([&] { echo.Invoke("Foo", args); }), c.message);
    }
}

TEST(ArgumentHelpers, MissingArgumentIsAnErrorNotACrash) {
    std::vector<Argument> none;
    EXPECT_EQ(MessageOf([&] { IntArg("Foo", none, 0); }), "Foo: Argument 1 fehlt");
    EXPECT_EQ(MessageOf([&] { StringArg("Foo", none, 2); }), "Foo: Argument 3 fehlt");
    EXPECT_EQ(MessageOf([&] { StringArgRef("Foo", none, 0); }), "Foo: Argument 1 fehlt");
}

TEST(ArgumentHelpers, StringArgRefReadsTheCallersTextInPlace) {
    Variant text(std::string(5000, 'a'));
    Variant number(3);
    std::vector<Argument> args{Argument::ByRef(text), Argument::ByVal(number)};
    // Equal addresses prove that the 5000 characters were not copied.
    EXPECT_EQ(&StringArgRef("Foo", args, 0), &text.stringRef());
    EXPECT_EQ(MessageOf([&] { StringArgRef("Foo", args, 1); }),
              "Foo: Argument 2 muss ein Text sein, nicht Ganzzahl");
}

TEST(Argument, ByRefWritesIntoTheCallersVariable) {
    Variant target("alt");
    Argument byRef = Argument::ByRef(target);
    Argument byVal = Argument::ByVal("fest");
    byRef.value() = Variant(5);
    byVal.value() = Variant(6);
    EXPECT_TRUE(byRef.isByRef());
    EXPECT_FALSE(byVal.isByRef());
    EXPECT_EQ(target, Variant(5));
    EXPECT_EQ(byVal.value(), Variant(6));
}

}  // namespace
}  // namespace server
