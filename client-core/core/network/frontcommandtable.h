#pragma once

#include "core/network/frontcommandhandler.h"

#include <QHash>

#include <memory>
#include <vector>

// The codes the client understands, each with its handler.
class FrontCommandTable
{
public:
    enum class Outcome {
        Handled,
        Malformed,
        Unknown,
    };

    // Every family of the protocol.
    FrontCommandTable();

    // Enters a handler for each of its codes; a code entered twice is a
    // programming error and keeps its first handler.
    void add(std::unique_ptr<FrontCommandHandler> handler);

    Outcome dispatch(FrontendConnection& connection, quint16 command, const QByteArray& body) const;
    bool contains(quint16 command) const { return handlers_.contains(command); }
    QList<quint16> commands() const { return handlers_.keys(); }

private:
    std::vector<std::unique_ptr<FrontCommandHandler>> owned_;
    QHash<quint16, FrontCommandHandler*> handlers_;
};
