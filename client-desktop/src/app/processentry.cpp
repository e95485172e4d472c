#include "processentry.h"

#include "appinfo.h"
#include "application.h"
#include "core/core/core.h"
#include "core/utils/logging.h"
#include "platforminterfacewindows.h"
#include "resourcebundles.h"
#include "singleinstance.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>


namespace {

const QStringList kDistanceFieldModes{QStringLiteral("disabled"), QStringLiteral("gray"),
                                      QStringLiteral("subpixel"), QStringLiteral("subpixel-lowq")};

// A software rasteriser (Mesa's llvmpipe under a virtual display, say) copies
// a growing glyph cache into its larger texture through a framebuffer blit,
// and compiles that blit's shaders anew in every process, tens of
// milliseconds of a start's first frames; keeping each cache's image and
// uploading it again costs it far less. Graphics hardware keeps the blit.
// Its textures are the process's own memory, too: the scene graph's image
// atlas is sized by default to the window (1024 x 1024, 4 MB, for the
// client's), while a view's icons and avatars are small; an image that a
// 512 x 512 atlas cannot take gets a texture of its own size instead.
// The environment is written here, before the core's threads and the
// windows' render threads start and read it: writing it beside a reader is a
// data race. Qt's own threads (the XCB event reader among them) and Mesa's,
// started with the application's GL context, do run by then; none is known
// to read the environment. A variable the user has set stays as it is.
void fitSceneGraphToSoftwareRenderers()
{
    QOpenGLContext* context = QOpenGLContext::globalShareContext();
    if (!context || !context->isValid())
        return;
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (!surface.isValid() || !context->makeCurrent(&surface))
        return;
    const auto* name = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = QByteArray(name ? name : "").toLower();
    context->doneCurrent();
    if (!renderer.contains("llvmpipe") && !renderer.contains("softpipe") && !renderer.contains("software rasterizer"))
        return;
    const QPair<const char*, const char*> settings[] = {
        {"QML_USE_GLYPHCACHE_WORKAROUND", "1"},
        {"QSG_ATLAS_WIDTH", "512"},
        {"QSG_ATLAS_HEIGHT", "512"},
    };
    for (const auto& setting : settings) {
        if (!qEnvironmentVariableIsSet(setting.first))
            qputenv(setting.first, setting.second);
    }
}

}  // namespace

ProcessEntry::ProcessEntry(int& argc, char** argv)
    : argc_(argc)
    , argv_(argv)
    , profileOption_({QStringLiteral("p"), QStringLiteral("profile")}, QStringLiteral("Start with profile at <path>"),
                     QStringLiteral("path"))
    , debugOption_({QStringLiteral("d"), QStringLiteral("debug")},
                   QStringLiteral("Start in debug mode (with enabled logging)"))
    , distanceFieldOption_(QStringLiteral("distance-field"), QStringLiteral("Specify distance field text rendering mode"),
                           QStringLiteral("mode"))
    , highDpiOption_(QStringLiteral("high-dpi"), QStringLiteral("Toggle built-in High DPI support"),
                     QStringLiteral("enabled"), QStringLiteral("enabled"))
{
    registerResourceBundles();

    QCoreApplication::setApplicationVersion(AppInfo::versionString());
    QCoreApplication::setApplicationName(AppInfo::applicationName());
    QGuiApplication::setDesktopFileName(QCoreApplication::applicationName());
    QGuiApplication::setApplicationDisplayName(AppInfo::applicationDisplayName());
    QCoreApplication::setOrganizationName(AppInfo::organizationName());
    QCoreApplication::setOrganizationDomain(AppInfo::organizationDomain());

    parser_.addVersionOption();
    parser_.addHelpOption();
    parser_.addOption(profileOption_);
    parser_.addOption(debugOption_);
    parser_.addOption(distanceFieldOption_);
    parser_.addOption(highDpiOption_);
    parser_.addPositionalArgument(QStringLiteral("url"), QString(), QString());
}

ProcessEntry::~ProcessEntry() = default;

QStringList ProcessEntry::arguments() const
{
    QStringList list;
    list.reserve(argc_);
    for (int i = 0; i < argc_; ++i)
        list.append(QString::fromUtf8(argv_[i]));
    return list;
}

bool ProcessEntry::prepare()
{
    // Errors wait for the real parse once the application object exists.
    parser_.parse(arguments());

    if (parser_.isSet(distanceFieldOption_)) {
        const QString mode = parser_.value(distanceFieldOption_).toLower();
        if (mode == kDistanceFieldModes.first()) {
            qputenv("QML_DISABLE_DISTANCEFIELD", "1");
        } else if (kDistanceFieldModes.contains(mode)) {
            qputenv("QSG_DISTANCEFIELD_ANTIALIASING", mode.toLatin1());
        } else {
            qCritical("Unrecognized distance field option");
            return false;
        }
    }

    if (parser_.value(highDpiOption_) == QLatin1String("enabled"))
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.connections.warning=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

void ProcessEntry::setUpApplication(Application& app)
{
    app.setQuitOnLastWindowClosed(false);
    parser_.process(arguments());

    QIcon::setThemeSearchPaths({});
    app.setWindowIcon(QIcon(windowIconPath()));
    fitSceneGraphToSoftwareRenderers();
}

QString ProcessEntry::windowIconPath()
{
    return QStringLiteral(":/qml/imports/com/desktop/target/images/app_icon.svg");
}

std::shared_ptr<PlatformInterfaceWindows> ProcessEntry::createPlatform() const
{
    auto platform = std::make_shared<PlatformInterfaceWindows>();
    const QString profile = parser_.value(profileOption_);
    if (!profile.isEmpty())
        platform->setProfilePath(profile);
    // Without a directory of its own the program would run on keeping
    // nothing (an account signed in or registered there is lost) and
    // without its instance lock.
    const QFileInfo root(platform->canonicalDataRoot());
    if (root.filePath().isEmpty() || !root.isDir() || !root.isWritable()) {
        qCritical().noquote() << QStringLiteral("Cannot use the profile directory \"%1\"").arg(platform->dataRoot());
        return nullptr;
    }
    return platform;
}

QStringList ProcessEntry::urls() const
{
    return parser_.positionalArguments();
}

bool ProcessEntry::isDebug() const
{
    return parser_.isSet(debugOption_);
}

std::shared_ptr<Core> ProcessEntry::createCore(const std::shared_ptr<PlatformInterfaceWindows>& platform) const
{
    const bool debug = isDebug();
    if (debug)
        setFileLoggingEnabled(true);
    std::shared_ptr<Core> core = Core::create(platform, nullptr);
    if (debug)
        setLogStreamVerbosity(1);
    return core;
}

QStringList ProcessEntry::forwardToPrimary(SingleInstance& instance) const
{
    const QStringList urls = this->urls();
    for (int i = 0; i <= urls.size(); ++i) {
        const bool activation = i == urls.size();
        const auto send = [&] { return activation ? instance.requestActivation() : instance.requestOpenUrl(urls.at(i)); };
        if (send())
            continue;
        switch (instance.followEndedPrimary()) {
        case SingleInstance::Succession::ThisIsPrimary:
            // Its own window comes up in place of the activation.
            return urls.mid(i);
        case SingleInstance::Succession::AnotherIsPrimary:
            if (send())
                continue;
            break;
        case SingleInstance::Succession::PrimaryRuns:
            break;
        }
        // Only the kind: a link may carry a token.
        if (activation)
            qWarning("The running instance did not take the activation request");
        else
            qWarning("The running instance did not take link %d of %d: it is lost", i + 1, int(urls.size()));
    }
    return {};
}
