#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

class FrontBodyReader;

// The comments chat of a message link: how many comments it holds and the
// cards of the last commenters.
struct ChatCommentsInfoParams
{
    int commentsCount = 0;
    QList<QPair<QByteArray, QByteArray>> lastComments;

    void read(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(ChatCommentsInfoParams)
