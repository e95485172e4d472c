/*
 * Builds one style sheet by filling a template's placeholders with design values. setupProperties
 * copies the values as text from a QML object, and css() then reads the template, replaces the
 * placeholders, strips white space and caches the result. The order matters: until the values are
 * set css() returns an empty string, and once the sheet is cached it is not built again.
 */
#include "cssutils.h"

#include "globalconstants.h"

#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <QVariant>

#include <utility>

namespace {

// A colour as CSS reads it: Qt's own text puts the alpha first ("#aarrggbb"),
// which CSS would take for "#rrggbbaa".
QString cssDesignValue(const QVariant& value)
{
    if (value.userType() == QMetaType::QColor) {
        const QColor color = value.value<QColor>();
        // Red with alpha 128 gives "rgba(255,0,0,0.502)", while opaque red takes the shorter
        // "#ff0000".
        if (color.alpha() != 255)
            return QStringLiteral("rgba(%1,%2,%3,%4)")
                .arg(color.red())
                .arg(color.green())
                .arg(color.blue())
                .arg(QString::number(color.alphaF(), 'g', 3));
        return color.name();
    }
    return value.toString();
}

}  // namespace

CssUtils::CssUtils(QObject* parent)
    : CssUtils(GlobalConstants::kWebViewStyleSheetTemplate, GlobalConstants::kFontDirectory, parent)
{
}

CssUtils::CssUtils(const QString& templatePath, const QString& fontDirectory, QObject* parent)
    : QObject(parent)
    , templatePath_(templatePath)
    , fontDirectory_(fontDirectory)
{
}

void CssUtils::setupProperties(QObject* properties)
{
    if (setUp_ || !properties)
        return;
    setUp_ = true;
    // The object is read only during this call and not kept. A property it lacks reads as an
    // invalid variant and so becomes an empty string.
    const auto read = [properties](const char* name) { return cssDesignValue(properties->property(name)); };
    font_ = read("font");
    fontExtension_ = read("fontExtension");
    if (fontExtension_.isEmpty())
        fontExtension_ = GlobalConstants::kFontFileSuffix;
    smallRadius_ = read("smallRadius");
    largePadding_ = read("largePadding");
    h1FontSize_ = read("h1FontSize");
    viewMaxWidth_ = read("viewMaxWidth");
    scrollbarColor_ = read("scrollbarColor");
    scrollbarHoveredColor_ = read("scrollbarHoveredColor");
    selectionTextColor_ = read("selectionTextColor");
    selectionBackgroundColor_ = read("selectionBackgroundColor");
    viewVerticalPadding_ = read("viewVerticalPadding");
    viewHorizontalPadding_ = read("viewHorizontalPadding");
    mainTextColor_ = read("mainTextColor");
    mainBackgroundColor_ = read("mainBackgroundColor");
}

QString CssUtils::fontSource() const
{
    // With font_ "Sample" and extension "ttf" the file is "Sample-Regular.ttf" in the font
    // directory. If it can't be opened, the URL is still formed, with no data after the comma.
    QFile file(fontDirectory_ + QLatin1Char('/') + font_ + QStringLiteral("-Regular.") + fontExtension_);
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll().toBase64() : QByteArray();
    return QStringLiteral("url(data:application/x-font-") + fontExtension_ + QStringLiteral(";charset=utf-8;base64,") +
           QString::fromLatin1(data) + QLatin1Char(')');
}

QString CssUtils::css()
{
    if (!setUp_ || !css_.isEmpty())
        return css_;
    QFile file(templatePath_);
    // css_ stays empty on failure, so a later call tries the template again.
    if (!file.open(QIODevice::ReadOnly))
        return css_;
    QString css = QString::fromUtf8(file.readAll());

    // The closing brace is part of each key, so "${FONT}" does not match the start of
    // "${FONT_SOURCE}".
    const std::pair<const char*, QString> placeholders[] = {
        {"${VIEW_VERTICAL_PADDING}", viewVerticalPadding_},
        {"${VIEW_HORIZONTAL_PADDING}", viewHorizontalPadding_},
        {"${VIEW_MAX_WIDTH}", viewMaxWidth_},
        {"${MAIN_TEXT_COLOR}", mainTextColor_},
        {"${MAIN_BACKGROUND_COLOR}", mainBackgroundColor_},
        {"${SELECTION_TEXT_COLOR}", selectionTextColor_},
        {"${SELECTION_BACKGROUND_COLOR}", selectionBackgroundColor_},
        {"${SCROLLBAR_COLOR}", scrollbarColor_},
        {"${SCROLLBAR_HOVERED_COLOR}", scrollbarHoveredColor_},
        {"${SMALL_RADIUS}", smallRadius_},
        {"${LARGE_PADDING}", largePadding_},
        {"${H1_FONT_SIZE}", h1FontSize_},
        // No property sets the paragraph font size.
        {"${P_FONT_SIZE}", QString()},
        {"${FONT}", font_},
        {"${FONT_SOURCE}", fontSource()},
    };
    for (const auto& [placeholder, value] : placeholders)
        css.replace(QLatin1String(placeholder), value);
    static const QRegularExpression whiteSpace(QStringLiteral("(\\r|\\n|\\s)"));
    // Runs after the replacement, so white space inside the inserted values goes too.
    css.remove(whiteSpace);
    // Stored before the signal: a binding that reads css() again in response gets the cached text
    // and does not start a second build.
    css_ = css;
    emit cssChanged();
    return css_;
}
