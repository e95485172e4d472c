#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// A well-formed body of a command the front server sends, written from the
// protocol's layout: the starting points of the mutation tests and the seeds
// of the fuzz target.
struct FrontSampleBody
{
    // The request id the result samples answer.
    static constexpr quint64 kOpaque = 0x8000000000000042ull;

    quint16 command;
    QByteArray body;
    bool openEnded;  // the handler reads nothing after its last field

    // At least one sample of every command the client's table knows.
    static QList<FrontSampleBody> everyCommand();
    // The joined answers that come in parts, each under the command of its
    // parts (everyCommand sends each in one part): chat members, group
    // avatar, comments, group certificates, own vCard, own avatar, contact
    // list, a contact's vCard, a contact's avatar.
    static QList<FrontSampleBody> partedPayloads();
};
