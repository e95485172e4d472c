#pragma once

namespace CoreApi {

// Real-time scheduling of the calling thread: the device thread enters it
// when it starts and leaves it when it ends.
class RealtimeThreadScheduling
{
public:
    virtual ~RealtimeThreadScheduling() = default;
    // False when the system refuses; the thread then runs as it was.
    virtual bool enter();
    // Restores what enter() changed; only after it succeeded.
    virtual void leave();

private:
    int savedPolicy_ = 0;
    int savedPriority_ = 0;
};

}  // namespace CoreApi
