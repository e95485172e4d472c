#pragma once

// The intervals of the front connection, in milliseconds. Tests shorten them.
// The request time-outs are FrontRequestTimeouts.
struct FrontendTimings
{
    int keepAliveIntervalMs = 10000;
    int sendBufferIntervalMs = 20;
    int fastReconnectMs = 1000;
    int backgroundReconnectMs = 10000;  // drawn from [half, whole)
    int reconnectGuardMs = 10000;
    int disconnectWaitMs = 30000;
    int partialPacketTimeoutMs = 10000;  // a packet in parts waits this long for its next part
    int deviceDeletedStopMs = 3000;      // from the device-deleted refusal to the disconnect
};
