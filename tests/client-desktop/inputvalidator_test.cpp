/*
 * Exercises InputValidator in two ways: as an object whose stored format and text give a result
 * with change signals, and through const calls that take their input as arguments. The first test
 * is one running sequence, because the signal counts add up and each step starts from the format
 * and text left by the step before.
 */
#include "inputvalidator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

TEST(InputValidatorTest, ResultFollowsFormatAndText)
{
    InputValidator validator;
    EXPECT_EQ(validator.format(), InputValidator::Username);
    EXPECT_EQ(validator.result(), InputValidator::TooShort);

    // Attached only after the initial state is read, so the counts cover just the setter calls
    // below.
    QSignalSpy formatChanged(&validator, &InputValidator::formatChanged);
    QSignalSpy textChanged(&validator, &InputValidator::inputTextChanged);
    QSignalSpy resultChanged(&validator, &InputValidator::resultChanged);

    validator.setFormat(InputValidator::Email);
    EXPECT_EQ(formatChanged.count(), 1);
    EXPECT_EQ(resultChanged.count(), 0);  // an empty address is still too short
    validator.setInputText(QStringLiteral("alice@example.org"));
    EXPECT_EQ(textChanged.count(), 1);
    EXPECT_EQ(validator.result(), InputValidator::Ok);
    EXPECT_EQ(resultChanged.count(), 1);

    // The same text is rated again at once under the new format.
    validator.setFormat(InputValidator::PhoneNumber);
    EXPECT_EQ(validator.result(), InputValidator::InvalidCharacters);
    EXPECT_EQ(resultChanged.count(), 2);

    // Setting values that are already held must emit nothing, so the three counts stay where the
    // earlier steps left them.
    validator.setFormat(InputValidator::PhoneNumber);
    validator.setInputText(QStringLiteral("alice@example.org"));
    EXPECT_EQ(formatChanged.count(), 2);
    EXPECT_EQ(textChanged.count(), 1);
    EXPECT_EQ(resultChanged.count(), 2);

    // Goes through the property system by name, so both names must stay declared as properties. An
    // undeclared "inputText" would become a dynamic property and leave the result at
    // InvalidCharacters.
    validator.setProperty("inputText", QStringLiteral("+4915112345678"));
    EXPECT_EQ(validator.property("result").toInt(), int(InputValidator::Ok));
}

TEST(InputValidatorTest, ValidateUsesTheFormatsValidator)
{
    const InputValidator validator;
    struct Case
    {
        InputValidator::Format format;
        const char* text;
        InputValidator::Result result;
    };
    // Seven digits after the plus are too few and seventeen too many. A value outside the named
    // formats used here, such as 9, accepts even empty text.
    const Case cases[] = {
        {InputValidator::Username, "alice_1", InputValidator::Ok},
        {InputValidator::Username, "al", InputValidator::TooShort},
        {InputValidator::Username, "1alice", InputValidator::InvalidCharacters},
        {InputValidator::Email, "a@@example.org", InputValidator::InvalidCharacters},
        {InputValidator::PhoneNumber, "+1234567", InputValidator::TooShort},
        {InputValidator::PhoneNumber, "+12345678901234567", InputValidator::TooLong},
        {InputValidator::DisplayName, "Bob\tSmith", InputValidator::InvalidCharacters},
        {InputValidator::DisplayName, "Bob Smith", InputValidator::Ok},
        {static_cast<InputValidator::Format>(9), "", InputValidator::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validator.validate(c.format, QString::fromUtf8(c.text)), c.result) << c.format << c.text;
}

TEST(InputValidatorTest, ContainsExpression)
{
    const InputValidator validator;
    EXPECT_TRUE(validator.containsExpression(QStringLiteral("room 101"), QStringLiteral("\\d+")));
    EXPECT_FALSE(validator.containsExpression(QStringLiteral("room"), QStringLiteral("\\d+")));
    // Neither "[" nor "(a" is a valid regular expression. Such a pattern gives false and isn't
    // searched for literally, although both texts contain it.
    EXPECT_FALSE(validator.containsExpression(QStringLiteral("[abc"), QStringLiteral("[")));
    EXPECT_FALSE(validator.containsExpression(QStringLiteral("(a)"), QStringLiteral("(a")));
}
