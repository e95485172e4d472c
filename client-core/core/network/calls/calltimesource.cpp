/*
 * Supplies the real clock and timers behind CallTimeSource: system returns a struct of two
 * lambdas, one reading the wall clock and one wrapping a QTimer in the CallTimer interface.
 */
#include "core/network/calls/calltimesource.h"

#include <QDateTime>
#include <QTimer>

namespace {

class QtCallTimer : public CallTimer
{
public:
    QtCallTimer(CallTimeSource::Mode mode, std::function<void()> onTimeout)
    {
        timer_.setSingleShot(mode == CallTimeSource::Mode::SingleShot);
        timer_.setTimerType(Qt::PreciseTimer);
        // No context object is needed: the QTimer is a member, so the connection and the callback
        // end with this wrapper.
        QObject::connect(&timer_, &QTimer::timeout, std::move(onTimeout));
    }
    void start(int intervalMs) override { timer_.start(intervalMs); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

}  // namespace

CallTimeSource CallTimeSource::system()
{
    return {[] { return QDateTime::currentMSecsSinceEpoch(); },
            [](Mode mode, std::function<void()> onTimeout) -> std::unique_ptr<CallTimer> {
                return std::make_unique<QtCallTimer>(mode, std::move(onTimeout));
            }};
}
