/*
 * Checks how a Variant turns into an integer or text, and how its text can be read in place or
 * taken out. Conversions that cannot succeed have to throw AutomationError with a message naming
 * the refused text or kind.
 */
#include "server/variant.h"

#include <gtest/gtest.h>

#include "server/automation.h"

namespace server {
namespace {

TEST(Variant, ConvertsBetweenKinds) {
    struct Case {
        Variant value;
        std::int32_t integer;
        std::string text;
    };
    // Surrounding blanks and a plus sign are accepted by toInt, while toString returns the text
    // untouched, as " +5 " shows.
    const Case cases[] = {
        {Variant(), 0, ""},           {Variant(42), 42, "42"},
        {Variant(-7), -7, "-7"},      {Variant("123"), 123, "123"},
        {Variant(" +5 "), 5, " +5 "}, {Variant("-2147483648"), INT32_MIN, "-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toInt(), c.integer) << c.text;
        EXPECT_EQ(c.value.toString(), c.text);
    }
}

TEST(Variant, RefusesTextThatIsNoWholeNumber) {
    // 2147483648 is one more than the largest signed 32-bit integer, and "+" is a sign without
    // digits.
    for (const char* text : {"", "abc", "12x", "2147483648", "1.5", "+"}) {
        try {
            (void)Variant(text).toInt();
            ADD_FAILURE() << text;
        } catch (const AutomationError& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

TEST(Variant, TakeStringLeavesEmptyVariant) {
    Variant v(std::string(1000, 'x'));
    EXPECT_EQ(v.takeString().size(), 1000u);
    EXPECT_EQ(v.kind(), Variant::Kind::Empty);
    // An integer has no text to hand over, so it is converted, giving "17".
    Variant number(17);
    EXPECT_EQ(number.takeString(), "17");
}

TEST(Variant, StringRefOnlyForText) {
    // The temporary lives until the end of the full expression, so the returned reference is still
    // valid in the comparison.
    EXPECT_EQ(Variant("abc").stringRef(), "abc");
    for (const Variant& v : {Variant(), Variant(7)}) {
        try {
            (void)v.stringRef();
            ADD_FAILURE() << KindName(v.kind());
        } catch (const AutomationError& e) {
            EXPECT_NE(std::string(e.what()).find(KindName(v.kind())), std::string::npos)
                << e.what();
        }
    }
}

TEST(Variant, KindNamesAreGerman) {
    EXPECT_EQ(KindName(Variant::Kind::Empty), "leer");
    EXPECT_EQ(KindName(Variant::Kind::Integer), "Ganzzahl");
    EXPECT_EQ(KindName(Variant::Kind::String), "Text");
}

}  // namespace
}  // namespace server
