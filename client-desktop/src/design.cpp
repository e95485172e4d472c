/*
 * Loads the design document once at construction and tracks the current theme's name together with
 * its translated display name. A theme change passes through setTheme, which signals in a fixed
 * order and then has updateThemeName refresh the display name.
 */
#include "design.h"

#include "globalconstants.h"

#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDesign, "app.design")

Design::Design(QObject* parent)
    : QObject(parent)
    , theme_(defaultTheme())
{
    QFile file(designFilePath());
    if (file.open(QIODevice::ReadOnly)) {
        design_ = QJsonDocument::fromJson(file.readAll());
        updateThemeName();
    } else {
        qCCritical(lcDesign) << "Design not found!" << designFilePath();
    }
}

QString Design::designFilePath()
{
    return QStringLiteral(":/qml/imports/com/desktop/target/design.json");
}

QStringList Design::availableThemes()
{
    return GlobalConstants::kThemeNames;
}

QString Design::defaultTheme()
{
    return GlobalConstants::kThemeNames.first();
}

QJsonValue Design::color() const
{
    return design_[QLatin1String("color")];
}

QJsonValue Design::fontSize() const
{
    // A missing key gives an undefined value at either step, so the chained lookup needs no
    // checks.
    return design_[QLatin1String("size")][QLatin1String("font")];
}

void Design::setTheme(const QString& theme)
{
    if (theme == theme_)
        return;
    // Stored before both signals, so a listener that reads theme() already gets the new name.
    theme_ = theme;
    emit preloadTheme(theme_);
    emit themeChanged(theme_);
    // Called here rather than through a connection to themeChanged, so that
    // every listener of themeChanged has run before themeNameChanged.
    updateThemeName();
}

QString Design::themeDisplayNameByName(const QString& theme) const
{
    // Translated once, on first use.
    static const QStringList displayNames = {tr("Light"), tr("Dark")};
    // Names are paired by position, so a theme added to kThemeNames needs its display name at the
    // same index; with unequal counts every lookup returns "Invalid".
    static const bool inStep = displayNames.size() == GlobalConstants::kThemeNames.size();
    if (inStep) {
        const int index = GlobalConstants::kThemeNames.indexOf(theme);
        if (index >= 0)
            return displayNames.at(index);
        qCCritical(lcDesign) << "themeDisplayNameByName" << "Invalid theme name:" << theme;
    } else {
        qCCritical(lcDesign) << "themeDisplayNameByName" << "Display names are out of sync with available themes";
    }
    return tr("Invalid");
}

void Design::updateThemeName()
{
    const QString name = themeDisplayNameByName(theme_);
    // Two unknown themes in a row both show as "Invalid", so the second sends themeChanged but not
    // themeNameChanged.
    if (name == themeName_)
        return;
    themeName_ = name;
    emit themeNameChanged(themeName_);
}
