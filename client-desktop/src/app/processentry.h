#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>

class Application;
class Core;
class PlatformInterfaceWindows;
class SingleInstance;

// The program's start, from the command line to the core, in the order the
// steps must run. main is a thin sequence over it (Client is the composition
// root, SingleInstance the guard of the profile):
//
//   int main(int argc, char** argv)
//   {
//       ProcessEntry entry(argc, argv);              // bundles, identity, options
//       if (!entry.prepare())                        // before the application object
//           return 1;
//       Application app(argc, argv);
//       entry.setUpApplication(app);                 // may print help/version and end
//       const auto platform = entry.createPlatform(); // profile applied
//       if (!platform)
//           return 1;                                // no usable profile
//       Client client;
//       QObject::connect(&app, &Application::openUrlRequested, &client, &Client::openUrl);
//       int exitCode = 0;
//       {
//           SingleInstance instance(platform->canonicalDataRoot());
//           QObject::connect(&instance, &SingleInstance::openUrlRequested, &client, &Client::openUrl);
//           QStringList urls = entry.urls();
//           if (!instance.isPrimary())
//               urls = entry.forwardToPrimary(instance);   // exit code 0, unless it took the place
//           if (instance.isPrimary()) {
//               for (const QString& url : urls)
//                   client.openUrl(url);
//               client.setCore(entry.createCore(platform));
//               if (!client.initialize())
//                   exitCode = 1;
//               else {
//                   QObject::connect(&instance, &SingleInstance::activationRequested, <UI service>, <activateWindow>);
//                   exitCode = client.exec();
//               }
//           }
//       }   // SingleInstance goes first, then Client, the platform, Application, the parser
//       return exitCode;
//   }
//
// Arguments are UTF-8 on this system. GUI thread only.
class ProcessEntry
{
public:
    // Registers the resource bundles, sets the application identity and
    // declares the options. argc and argv are main's own: the application
    // object later removes its own options from them.
    ProcessEntry(int& argc, char** argv);
    ~ProcessEntry();

    // What acts before the application object exists: the distance-field
    // rendering (environment), high-DPI scaling, the logging filter and GL
    // context sharing. False after the critical log line "Unrecognized
    // distance field option": main returns 1 and creates nothing.
    bool prepare();

    // Quit-on-last-window-closed off, then the real parse of the
    // application's argument list: help and version print and end the process
    // with success, a bad option or missing value prints the parser's error
    // and ends it with failure. Then the icon search paths and window icon,
    // and on a software rasteriser (read from the shared GL context) the
    // glyph caches' upload instead of their blit and a 512 x 512 image atlas,
    // each unless its variable (QML_USE_GLYPHCACHE_WORKAROUND,
    // QSG_ATLAS_WIDTH, QSG_ATLAS_HEIGHT) is set already: before any other
    // thread of the program reads the environment.
    void setUpApplication(Application& app);

    // The platform object with the profile option applied (an empty value is
    // ignored); the single-instance key comes from its data root, so this is
    // done before SingleInstance exists.
    // Null, after a critical line, when the data root is no writable
    // directory: the process then ends with 1.
    std::shared_ptr<PlatformInterfaceWindows> createPlatform() const;

    // The positional arguments, as typed.
    QStringList urls() const;
    bool isDebug() const;

    // Primary only: with the debug option file logging goes on before the
    // core exists, and the stream verbosity drops to 1 once it does (the core
    // sets 2).
    std::shared_ptr<Core> createCore(const std::shared_ptr<PlatformInterfaceWindows>& platform) const;

    // Secondary only: each URL, in order, then an activation request; one the
    // primary does not take is not sent again, and a warning says so. Empty:
    // the process ends with 0. Once a primary that ended its event loop
    // before it took a request has ended, this process takes its place
    // (SingleInstance::isPrimary turns true) and gets back the URLs from that
    // request on, to open as the primary's own.
    QStringList forwardToPrimary(SingleInstance& instance) const;

    static QString windowIconPath();

private:
    QStringList arguments() const;

    int& argc_;
    char** argv_;
    QCommandLineParser parser_;
    const QCommandLineOption profileOption_;
    const QCommandLineOption debugOption_;
    const QCommandLineOption distanceFieldOption_;
    const QCommandLineOption highDpiOption_;
};
