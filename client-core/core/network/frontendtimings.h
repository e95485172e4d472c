#pragma once

// The intervals of the front connection, in milliseconds. Tests shorten them.
struct FrontendTimings
{
    int keepAliveIntervalMs = 10000;
    int sendBufferIntervalMs = 20;
    int fastReconnectMs = 1000;
    int backgroundReconnectMs = 10000;  // drawn from [half, whole)
    int reconnectGuardMs = 10000;
    int commandTimeoutMs = 30000;  // also bounds a connection attempt
    int disconnectWaitMs = 30000;
    int partialPacketTimeoutMs = 10000;
};
