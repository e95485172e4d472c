#pragma once

#include "messenger/text/inputvalidator.h"

#include <QObject>
#include <QString>

// QML element that rates one input text against one format, for the hints
// under registration and profile fields. The result keeps its initial
// TooShort until the format or the text first changes.
class InputValidator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Format format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(Result result READ result NOTIFY resultChanged)

public:
    // QML may hand any number in: every int is a value of the type.
    enum Format : int {
        Username = 0,
        Email = 1,
        PhoneNumber = 2,
        DisplayName = 3,
    };
    Q_ENUM(Format)

    // The values of the validators' own verdict.
    enum Result {
        Ok = CoreApi::InputValidator::Ok,
        TooShort = CoreApi::InputValidator::TooShort,
        TooLong = CoreApi::InputValidator::TooLong,
        InvalidCharacters = CoreApi::InputValidator::InvalidCharacters,
    };
    Q_ENUM(Result)

    explicit InputValidator(QObject* parent = nullptr);

    Format format() const { return format_; }
    QString inputText() const { return inputText_; }
    Result result() const { return result_; }

    Q_INVOKABLE bool containsExpression(const QString& subject, const QString& expression) const;

public slots:
    void setFormat(InputValidator::Format newFormat);
    void setInputText(const QString& text);
    InputValidator::Result validate(InputValidator::Format textFormat, const QString& text) const;

signals:
    void formatChanged();
    void inputTextChanged();
    void resultChanged();

private:
    void updateResult();

    Format format_ = Username;
    QString inputText_;
    Result result_ = TooShort;
};
