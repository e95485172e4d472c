#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// How the chat service received the last input of the chat screen's editor.
class InputFeedback
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(FeedbackType type MEMBER type)
    Q_PROPERTY(bool enableSubmit MEMBER enableSubmit)
public:
    enum FeedbackType {
        None = 0,
        NormalMessage = 1,
        PositiveMessage = 2,
        NeutralMessage = 3,
        NegativeMessage = 4,
    };
    Q_ENUM(FeedbackType)

    QString text;
    FeedbackType type = None;
    // Without feedback the editor may send.
    bool enableSubmit = true;
};

Q_DECLARE_METATYPE(InputFeedback)
