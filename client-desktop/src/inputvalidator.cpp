/*
 * Keeps a verdict on one text in step with its format. Each setter ignores an unchanged value,
 * otherwise stores it, announces it and has updateResult rate the pair again through validate,
 * which keeps no state and can also be called alone.
 */
#include "inputvalidator.h"

#include "messenger/text/inputvalidators.h"

#include <QRegularExpression>

InputValidator::InputValidator(QObject* parent)
    : QObject(parent)
{
}

bool InputValidator::containsExpression(const QString& subject, const QString& expression) const
{
    // An invalid pattern matches nothing.
    return QRegularExpression(expression).match(subject).hasMatch();
}

void InputValidator::setFormat(InputValidator::Format newFormat)
{
    if (newFormat == format_)
        return;
    format_ = newFormat;
    // Sent before the new rating, so a directly connected handler still reads the old result here.
    emit formatChanged();
    updateResult();
}

void InputValidator::setInputText(const QString& text)
{
    if (text == inputText_)
        return;
    inputText_ = text;
    emit inputTextChanged();
    updateResult();
}

InputValidator::Result InputValidator::validate(InputValidator::Format textFormat, const QString& text) const
{
    switch (textFormat) {
    case Username:
        return static_cast<Result>(CoreApi::validateUsername(text));
    case Email:
        return static_cast<Result>(CoreApi::validateEmail(text));
    case PhoneNumber:
        return static_cast<Result>(CoreApi::validatePhoneNumber(text));
    case DisplayName:
        return static_cast<Result>(CoreApi::validateDisplayName(text));
    }
    // Reached only by a number outside the enum: any text then rates Ok.
    return Ok;
}

void InputValidator::updateResult()
{
    const Result result = validate(format_, inputText_);
    if (result == result_)
        return;
    result_ = result;
    emit resultChanged();
}
