#pragma once

#include "support/manualcallclock.h"

#include "core/network/calls/callcontext.h"
#include "peers/callserver/loopbackcallserver.h"

#include <memory>

// A one-to-one call between a real caller and callee, both contexts on the
// fuzzer's thread, through the loopback call server and past the key
// agreement. Making one costs a handshake: an input gets the call the inputs
// before it left standing, and a new one once that call ended.
class FuzzEstablishedCall
{
public:
    // Ends the program when no call can be established.
    static FuzzEstablishedCall& standing();

    ~FuzzEstablishedCall();

    CallContext& caller() { return *caller_; }
    CallContext& callee() { return *callee_; }
    bool established() const;
    // Runs the sockets' events a few rounds, enough for loopback datagrams
    // and records to arrive.
    void runEvents(int rounds = 8);
    // Runs events until the relay has passed `count` more datagrams on, or
    // the rounds are spent.
    void runUntilRelayed(int count, int rounds = 200);

    LoopbackCallServer server;
    ManualCallClock clock;

private:
    FuzzEstablishedCall();
    std::shared_ptr<CallContext> create(bool incoming);

    std::shared_ptr<CallContext> caller_;
    std::shared_ptr<CallContext> callee_;
};
