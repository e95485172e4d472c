#pragma once

// A started fake core behind a shared core service, as the client hands it to
// its repositories, and the event loop steps the repository tests need.

#include "services/coreservice.h"
#include "support/desktop/fakecore.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

struct RepositoryTestCore
{
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> service = std::make_shared<CoreService>(core);

    // Starts the core and lets coreStarted arrive.
    bool start()
    {
        QSignalSpy started(service.get(), &CoreService::coreStarted);
        service->start();
        return QTest::qWaitFor([&] { return started.count() == 1; }, 10000);
    }
    void stop() { service->stop(CoreApi::OpResultDelegate()); }

    // Everything posted so far reaches the core's thread and runs there, and
    // whatever it posted back runs here.
    void drain()
    {
        core->onCoreThread([] {});
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

inline bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }
