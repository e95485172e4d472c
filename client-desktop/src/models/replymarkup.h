#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

// What the sender of a message lets the answer be: typing, sending, the
// editor's placeholder and hints, buttons, and the data that goes back.
// The JSON comes from other people: its size is bounded on reading.
class ReplyMarkup
{
    Q_GADGET
public:
    enum ReplyFlag {
        None = 0,
        EnableInput = 1,
        EnableSubmit = 2,
        EnableReply = EnableInput | EnableSubmit,
        SingleUse = 4,
    };
    Q_DECLARE_FLAGS(ReplyFlags, ReplyFlag)
    Q_ENUM(ReplyFlag)
    Q_FLAG(ReplyFlags)

    struct Button
    {
        QString text;
        QByteArray callbackData;

        bool operator==(const Button& other) const
        {
            return text == other.text && callbackData == other.callbackData;
        }
    };

    // Buttons beyond these are dropped; longer callback data is emptied.
    static constexpr int kMaxButtons = 100;
    static constexpr int kMaxCallbackDataSize = 64 * 1024;

    QList<Button> buttons;
    int inputMethodHints = 0;
    QString placeholderText;
    QByteArray callbackData;
    int flags = None;

    static ReplyMarkup fromJson(const QByteArray& json);
    static ReplyMarkup fromVariantMap(const QVariantMap& map);
    QVariantMap toVariantMap() const;

    bool operator==(const ReplyMarkup& other) const;
    bool operator!=(const ReplyMarkup& other) const { return !(*this == other); }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ReplyMarkup::ReplyFlags)
Q_DECLARE_METATYPE(ReplyMarkup)
