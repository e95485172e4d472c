#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the event loop when the process is asked to terminate (SIGTERM, or
// SIGINT from a terminal), so that the program takes itself down in order and
// exits with the loop's code instead of dying in the middle. One per process.
class QuitOnSignal : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

    bool isActive() const { return notifier_ != nullptr; }

private:
    void onSignalled();

    QSocketNotifier* notifier_ = nullptr;
};
