#pragma once

#include <QVector>
#include <QtGlobal>

class FrontBodyReader;
class FrontendConnection;

// Handles the packets of one or more command codes from the front server.
// One family of results or notifications per class, each in its own file, is
// entered in FrontCommandTable.
//
// A handler reads every field first and acts only once the body has proved
// to have its form (FrontBodyReader::finishedExactly for a fixed form): a
// body shorter or longer than its form is malformed, and the handler returns
// false having emitted nothing and touched no watchdog. The table logs it.
class FrontCommandHandler
{
public:
    virtual ~FrontCommandHandler() = default;

    virtual QVector<quint16> commands() const = 0;
    // False for a malformed body.
    virtual bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) = 0;
};
