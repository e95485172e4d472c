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

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: what Qt's platform layer never frees (the offscreen
// platform's screen, the GL driver's configuration list behind the shared
// context) is not the program's. Full stacks let the suppressions name it.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
           "leak:glXChooseFBConfig\n";
}
#endif

int main(int argc, char** argv)
{
    ProcessEntry entry(argc, argv);
    if (!entry.prepare())
        return 1;
    Application app(argc, argv);
    entry.setUpApplication(app);
    const std::shared_ptr<PlatformInterfaceWindows> platform = entry.createPlatform();
    Client client;
    QObject::connect(&app, &Application::openUrlRequested, &client, &Client::openUrl);
    int exitCode = 0;
    {
        SingleInstance instance(platform->canonicalDataRoot());
        QObject::connect(&instance, &SingleInstance::openUrlRequested, &client, &Client::openUrl);
        if (instance.isPrimary()) {
            for (const QString& url : entry.urls())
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
        } else {
            exitCode = entry.forwardToPrimary(instance);
        }
    }
    return exitCode;
}
