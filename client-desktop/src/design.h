#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

// The visual theme: the design data compiled in as design.json and the name
// of the current theme. Stores nothing itself: the choice lives in the
// application settings.
class Design : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJsonDocument design READ design CONSTANT)
    Q_PROPERTY(QJsonValue color READ color CONSTANT)
    Q_PROPERTY(QJsonValue fontSize READ fontSize CONSTANT)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(QString themeName READ themeName NOTIFY themeNameChanged)
    Q_PROPERTY(QStringList availableThemes READ availableThemes CONSTANT)

public:
    explicit Design(QObject* parent = nullptr);

    static QString designFilePath();
    static QStringList availableThemes();
    static QString defaultTheme();

    QJsonDocument design() const { return design_; }
    QJsonValue color() const;
    QJsonValue fontSize() const;
    QString theme() const { return theme_; }
    QString themeName() const { return themeName_; }

    // Not validated: a name outside the list is signalled all the same.
    void setTheme(const QString& theme);

    Q_INVOKABLE QString themeDisplayNameByName(const QString& theme) const;

signals:
    // Before themeChanged, so that themed resources are ready when the
    // bindings react.
    void preloadTheme(QString theme);
    void themeChanged(QString theme);
    void themeNameChanged(QString name);

private:
    void updateThemeName();

    QJsonDocument design_;
    QString theme_;
    QString themeName_;
};
