/*
 * Serves GET requests of the icon scheme from the program's resources, recoloured for the current
 * theme, and refuses schemes that are neither icon nor local. An SVG's colour keys are replaced by
 * references to gradients, whose definitions are inserted into the same file. The key table and
 * default gradients are built at the first icon opened with a design present; the gradients are
 * rebuilt whenever the design emits preloadTheme.
 */
#include "appaccessmanager.h"

#include "design.h"
#include "networkreplydevicewrapper.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcAccessManager, "app.accessManager")

namespace {
const QString kColorKeysPath = QStringLiteral(":/qml/imports/com/desktop/target/images/keys.json");
const QString kIconScheme = QStringLiteral("icon");
const QString kThemeItem = QStringLiteral("theme");
// What the engine may still reach through the standard path: local bytes.
// Anything else came from a text or a picture someone sent (an <img> in a
// name) and would tell a stranger the reader's address.
const QStringList kLocalSchemes{QStringLiteral("qrc"), QStringLiteral("file"), QStringLiteral("data")};
// A gradient with a single stop paints one flat colour, so a shape can refer to a palette slot by
// id: url(#3) takes the colour of slot 3.
const QString kGradientTemplate = QStringLiteral(R"(<linearGradient id="%1"><stop stop-color="%2"/></linearGradient>)");
}  // namespace

AppAccessManager::AppAccessManager(Design* design, QObject* parent)
    : QNetworkAccessManager(parent)
    , design_(design)
{
}

QNetworkReply* AppAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                               QIODevice* outgoingData)
{
    const QString scheme = request.url().scheme();
    if (scheme == kIconScheme && op == GetOperation)
        return createIconReply(request);
    // An address without a scheme is not in the list either, so it is refused too.
    if (scheme != kIconScheme && !kLocalSchemes.contains(scheme, Qt::CaseInsensitive))
        return refusedReply(op, request);
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

QNetworkReply* AppAccessManager::refusedReply(Operation op, const QNetworkRequest& request)
{
    // The address itself stays out of the log: it is another's text.
    qCWarning(lcAccessManager).noquote() << "Refused a request of the scheme" << request.url().scheme();
    auto* reply = new NetworkReplyDeviceWrapper(this);
    reply->setOperation(op);
    reply->setRequest(request);
    reply->failWith(QNetworkReply::ContentAccessDenied, QStringLiteral("Remote content is not loaded"));
    return reply;
}

QNetworkReply* AppAccessManager::createIconReply(const QNetworkRequest& request)
{
    auto* reply = new NetworkReplyDeviceWrapper(this);
    const QUrl url = request.url();

    // Each query item maps a slot to the slot whose colour replaces it: with ?3=7&theme=x, slot 3
    // is drawn in the colour of slot 7. The theme item is no slot and is left out; the palette
    // follows the design's own theme.
    Overrides overrides;
    if (url.hasQuery()) {
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        for (const auto& item : items) {
            if (item.first != kThemeItem)
                overrides.insert(item.first, item.second);
        }
    }

    const QString urlPath = url.path(QUrl::FullyDecoded);
    // The path of icon:/a/b.svg becomes the resource :/a/b.svg. When that does not exist and a
    // design is set, :/a/b_light.svg is tried instead.
    QString path = QLatin1Char(':') + urlPath;
    if (!QFile::exists(path) && design_)
        path.replace(QLatin1String(".svg"), QLatin1String("_light.svg"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString text = QStringLiteral("Can not open resource file: %1").arg(urlPath);
        qCWarning(lcAccessManager).noquote() << text;
        reply->setOperation(GetOperation);
        reply->setRequest(request);
        reply->failWith(QNetworkReply::UnknownContentError, text);
        return reply;
    }
    QByteArray bytes = file.readAll();
    // As a child of the reply, the buffer outlives this call and is deleted with the reply that
    // reads from it.
    auto* buffer = new QBuffer(reply);

    // Done once: without the flag, every icon would add another connection and rebuild the
    // gradients again.
    if (design_ && !initialized_) {
        connect(design_, &Design::preloadTheme, this, &AppAccessManager::updateGradients);
        loadColorKeys();
        updateGradients();
        initialized_ = true;
    }

    // Only data that begins directly with the svg tag is recoloured; anything else is served byte
    // for byte.
    if (design_ && bytes.startsWith("<svg")) {
        for (auto it = colorKeys_.cbegin(); it != colorKeys_.cend(); ++it)
            bytes.replace(it.key(), it.value());
        // The first closing bracket ends the svg tag, so the definitions become the first content
        // inside it.
        const int tagEnd = bytes.indexOf('>');
        bytes.insert(tagEnd < 0 ? 0 : tagEnd + 1, gradientDefinitions(overrides).toLatin1());
    }

    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    reply->setOperation(GetOperation);
    reply->setRequest(request);
    reply->setDevice(buffer);
    return reply;
}

void AppAccessManager::loadColorKeys()
{
    QFile file(kColorKeysPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcAccessManager) << "The SVG color keys file not found!" << kColorKeysPath;
        return;
    }
    // An entry that maps a key to "3" makes the icon code replace that key with url(#3). Text that
    // does not parse gives an empty object, so no keys are replaced.
    const QJsonObject keys = QJsonDocument::fromJson(file.readAll()).object();
    colorKeys_.clear();
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        const QString value = QStringLiteral("url(#%1)").arg(it.value().toString());
        colorKeys_.insert(it.key().toLatin1(), value.toLatin1());
    }
}

void AppAccessManager::updateGradients()
{
    // Only icons requested from now on get the new colours; replies already made keep their bytes.
    gradients_ = buildGradients({});
}

QString AppAccessManager::gradientDefinitions(const Overrides& overrides) const
{
    // Icons without overrides share the prepared text; the others have theirs built for each
    // request.
    return overrides.isEmpty() ? gradients_ : buildGradients(overrides);
}

QString AppAccessManager::buildGradients(const Overrides& overrides) const
{
    QString result;
    if (!design_)
        return result;
    const QJsonObject palette = design_->color()[design_->theme()].toObject();
    // Slots count up from 1 and the first missing or empty one ends the list: a palette with 1, 2
    // and 4 yields two gradients. An override for a slot beyond that end has no effect.
    for (int n = 1;; ++n) {
        const QString slot = QString::number(n);
        const QString own = palette.value(slot).toString();
        if (own.isEmpty())
            break;
        const auto it = overrides.constFind(slot);
        // The override's value is itself a slot name looked up in the same palette, not a colour.
        const QString colour = it == overrides.cend() ? own : palette.value(*it).toString();
        result += kGradientTemplate.arg(slot, colour);
    }
    return result;
}
