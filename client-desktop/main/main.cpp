// The desktop client's process entry: the start sequence of ProcessEntry, one
// primary instance per profile, the composition root and its event loop.
#include "app/client.h"
#include "app/processentry.h"
#include "app/quitonsignal.h"
#include "app/singleinstance.h"
#include "application.h"
#include "core/core/core.h"
#include "core/utils/threadsanitizeroptions.h"
#include "platforminterfacewindows.h"
#include "ui/uiserviceinterface.h"

#ifdef ZORVEK_LSAN_SUPPRESSIONS
// Sanitizer builds only: the program's tests run it, under the sanitizer
// settings of the GUI test mains.
#include "support/guisanitizeroptions.h"
#endif

int main(int argc, char** argv)
{
    ProcessEntry entry(argc, argv);
    if (!entry.prepare())
        return 1;
#ifdef ZORVEK_LSAN_SUPPRESSIONS
    ApplicationLeakPause pause;
#endif
    Application app(argc, argv);
#ifdef ZORVEK_LSAN_SUPPRESSIONS
    pause.end();
#endif
    entry.setUpApplication(app);
    const std::shared_ptr<PlatformInterfaceWindows> platform = entry.createPlatform();
    if (!platform)
        return 1;
    Client client;
    QObject::connect(&app, &Application::openUrlRequested, &client, &Client::openUrl);
    int exitCode = 0;
    {
        SingleInstance instance(platform->canonicalDataRoot());
        QObject::connect(&instance, &SingleInstance::openUrlRequested, &client, &Client::openUrl);
        QStringList urls = entry.urls();
        if (!instance.isPrimary())
            urls = entry.forwardToPrimary(instance);
        if (instance.isPrimary()) {
            for (const QString& url : urls)
                client.openUrl(url);
            client.setCore(entry.createCore(platform));
            if (!client.initialize()) {
                exitCode = 1;
            } else {
                QObject::connect(&instance, &SingleInstance::activationRequested, client.uiService(),
                                 &UiServiceInterface::activateWindow);
                const QuitOnSignal quitOnSignal;
                exitCode = client.exec();
            }
        }
    }
#ifdef ZORVEK_LSAN_SUPPRESSIONS
    keepGlDriversLoaded();
#endif
    return exitCode;
}
