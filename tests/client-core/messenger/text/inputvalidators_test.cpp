/*
 * Pins the verdicts of the username, e-mail, phone and display name validators, and the clean-up
 * that sanitizeDisplayName performs. Most tests run a table of texts against expected results and
 * print the text on a mismatch. The tables also fix which verdict wins when a text breaks several
 * rules, so reordering the checks inside a validator can fail them.
 */
#include "messenger/text/inputvalidators.h"

#include <gtest/gtest.h>

using namespace CoreApi;

namespace {

struct Case {
    QString text;
    InputValidator::Result expected;
};

QString repeat(const char* s, int n)
{
    return QString(s).repeated(n);
}

} // namespace

// Accepted names have 3 to 250 characters. Excess length wins over bad characters, as the 252
// characters starting with "_" show, but bad characters win over shortness: "a_" is invalid while
// "ab" is too short.
TEST(InputValidatorsTest, Username)
{
    const Case cases[] = {
        {"", InputValidator::TooShort},
        {"a.b", InputValidator::Ok},
        {"a_", InputValidator::InvalidCharacters},
        {"abc_", InputValidator::InvalidCharacters},
        {"1abc", InputValidator::InvalidCharacters},
        {"ab", InputValidator::TooShort},
        {"a", InputValidator::TooShort},
        {repeat("a", 250), InputValidator::Ok},
        {repeat("a", 251), InputValidator::TooLong},
        {"_" + repeat("a", 251), InputValidator::TooLong},
        {"ab c", InputValidator::InvalidCharacters},
        {"abc\n", InputValidator::InvalidCharacters},
        {" abc", InputValidator::InvalidCharacters},
        {"joe_2.x9", InputValidator::Ok},
        {QString::fromUtf8("Жора1"), InputValidator::InvalidCharacters},  // letter classes are ASCII
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateUsername(c.text), c.expected) << c.text.toStdString();
}

TEST(InputValidatorsTest, Email)
{
    const Case cases[] = {
        {"a@b.cd", InputValidator::TooShort},  // six characters
        {"......", InputValidator::TooShort},
        {"ab@cd.ef", InputValidator::Ok},
        {"  ab@cd.ef  ", InputValidator::Ok},
        {"ab@cd@ef.gh", InputValidator::InvalidCharacters},
        {"ab@cd..ef", InputValidator::InvalidCharacters},
        {"ab@cde.f", InputValidator::TooShort},
        {"a@bcd.ef", InputValidator::TooShort},
        {"abcdefgh", InputValidator::TooShort},
        {"abcd@efgh", InputValidator::TooShort},  // no "."
        {"ab@.cdef", InputValidator::TooShort},
        {"ab@x.cd.", InputValidator::InvalidCharacters},
        {"ab@c.", InputValidator::TooShort},
        {"a b@cd.ef", InputValidator::InvalidCharacters},
        {"ab@cd.e1", InputValidator::InvalidCharacters},
        {"ab@cd.12", InputValidator::InvalidCharacters},
        {"ab@c-d.ef.gh", InputValidator::Ok},
        {"ab@cd.e!fg", InputValidator::Ok},  // the pattern's "." between groups stands for any character
        {"ab@cd_x.ef", InputValidator::InvalidCharacters},
        {"first.last+tag%1@mail.example.org", InputValidator::Ok},
        {repeat("a", 250) + "@cd.ef", InputValidator::TooLong},
        {repeat("a", 240) + "@c.d", InputValidator::TooShort},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateEmail(c.text), c.expected) << c.text.toStdString();
}

TEST(InputValidatorsTest, EmailDomainOfDigitsIsJudgedQuickly)
{
    // A backtracking engine takes exponential time on this domain.
    const QString text = "ab@c." + repeat("1", 240);
    // No time is measured; a matcher with exponential cost would simply not finish.
    EXPECT_EQ(validateEmail(text), InputValidator::InvalidCharacters);
    EXPECT_EQ(validateEmail("ab@c." + repeat("1-", 100) + "x"), InputValidator::InvalidCharacters);
    // One more letter than the line above makes the last part two letters long, which turns the
    // verdict to Ok.
    EXPECT_EQ(validateEmail("ab@c." + repeat("1-", 100) + "xy"), InputValidator::Ok);
}

// A leading "+" and 8 to 15 digits are expected. The digit test is wider than 0 to 9: Arabic-Indic
// digits pass, and so does the fraction sign.
TEST(InputValidatorsTest, PhoneNumber)
{
    const Case cases[] = {
        {"", InputValidator::TooShort},
        {"+12345678", InputValidator::Ok},
        {"+1234567", InputValidator::TooShort},
        {"12345678901", InputValidator::InvalidCharacters},
        {"+1234567890123456", InputValidator::TooLong},
        {"+123456789012345", InputValidator::Ok},
        {"+1234 5678", InputValidator::InvalidCharacters},
        {"+12345678 ", InputValidator::InvalidCharacters},
        {"+", InputValidator::TooShort},
        {"+1234567a", InputValidator::InvalidCharacters},
        {QString::fromUtf8("+١٢٣٤٥٦٧٨"), InputValidator::Ok},  // Arabic-Indic digits
        {QString::fromUtf8("+1234567½"), InputValidator::Ok},
        {"++2345678", InputValidator::InvalidCharacters},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validatePhoneNumber(c.text), c.expected) << c.text.toStdString();
}

// Control characters and line separators are judged before trimming, so "abc\n" is invalid
// although its newline is at the end. Length is judged after trimming: "  ab  " counts as 2, below
// the minimum of 3. The maximum is 50.
TEST(InputValidatorsTest, DisplayName)
{
    const Case cases[] = {
        {"ab\tc", InputValidator::InvalidCharacters},
        {"abc\n", InputValidator::InvalidCharacters},
        {"abc\r", InputValidator::InvalidCharacters},
        {"abc\a", InputValidator::InvalidCharacters},
        {"abc\f", InputValidator::InvalidCharacters},
        {"abc\v", InputValidator::InvalidCharacters},
        {QString("abc") + QChar(0x2028), InputValidator::InvalidCharacters},
        {QString("abc") + QChar(0x85), InputValidator::InvalidCharacters},
        {"  ab  ", InputValidator::TooShort},
        {"a  b", InputValidator::Ok},
        {"abc", InputValidator::Ok},
        {repeat("a", 50), InputValidator::Ok},
        {repeat("a", 51), InputValidator::TooLong},
        {"", InputValidator::TooShort},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateDisplayName(c.text), c.expected) << c.text.toStdString();
}

TEST(InputValidatorsTest, SanitizeDisplayName)
{
    EXPECT_EQ(sanitizeDisplayName(repeat("a", 60)), repeat("a", 50));
    EXPECT_EQ(sanitizeDisplayName(""), QString(""));
    // The tab, newline and carriage return are removed without leaving a space, which joins "Jo"
    // and "hn". Runs of spaces then shrink to one and the ends are trimmed.
    EXPECT_EQ(sanitizeDisplayName("  Jo\thn \n  Smith\r "), QString("John Smith"));
    // The literal is split because a hex escape takes every hex digit that follows, so the "b"
    // would become part of it.
    EXPECT_EQ(sanitizeDisplayName("a\x0b" "b"), QString("ab"));
    // A cut through a surrogate pair drops the dangling half.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes two UTF-16 units, 51 in all. Cutting at 50 leaves half of it, which is
    // dropped too, so 49 remain.
    EXPECT_EQ(sanitizeDisplayName(repeat("a", 49) + emoji), repeat("a", 49));
}
