#pragma once

#include "peers/frontpeerpacket.h"
#include "peers/loopbackdeployment.h"

#include <QRandomGenerator>

// Feeds the deployment `rounds` random bodies of the command, each shorter
// than `maxSize` bytes, as if they had come on the session; the number fed.
inline int deploymentFeedRandomBodies(LoopbackDeployment& deployment, FrontPeerSession* session, quint16 command,
                                      int rounds, int maxSize, QRandomGenerator& random)
{
    for (int round = 0; round < rounds; ++round) {
        QByteArray body(int(random.bounded(maxSize)), '\0');
        for (char& c : body)
            c = char(random.bounded(256));
        FrontPeerPacket packet;
        packet.command = command;
        packet.body = body;
        deployment.frontPeer()->script().onPacket(session, packet);
    }
    return rounds;
}
