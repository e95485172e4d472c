#pragma once

#include <QObject>
#include <QString>

// One style sheet for embedded web content in the current design: the
// template from the resources filled with the design values QML hands over
// once, the font's regular face embedded as a data URL, all white space
// removed. Nothing is read from anywhere but the resources. GUI thread.
class CssUtils : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString css READ css NOTIFY cssChanged)

public:
    explicit CssUtils(QObject* parent = nullptr);
    // Another template and font directory (the tests').
    CssUtils(const QString& templatePath, const QString& fontDirectory, QObject* parent = nullptr);

    // Empty before setupProperties; built on the first read that finds the
    // template, and kept.
    Q_INVOKABLE QString css();
    // Only the first call with an object counts.
    Q_INVOKABLE void setupProperties(QObject* properties);

signals:
    void cssChanged();

private:
    QString fontSource() const;

    const QString templatePath_;
    const QString fontDirectory_;
    bool setUp_ = false;
    QString css_;

    QString font_;
    QString fontExtension_;
    QString smallRadius_;
    QString largePadding_;
    QString h1FontSize_;
    QString viewMaxWidth_;
    QString scrollbarColor_;
    QString scrollbarHoveredColor_;
    QString selectionTextColor_;
    QString selectionBackgroundColor_;
    QString viewVerticalPadding_;
    QString viewHorizontalPadding_;
    QString mainTextColor_;
    QString mainBackgroundColor_;
};
