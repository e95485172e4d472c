#pragma once

#include <QObject>
#include <QString>

class ContainerService;

// Backs the unlock screen: opens the container with the typed password and
// holds the text to show when that failed.
class OpenContainerModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)

public:
    explicit OpenContainerModel(ContainerService* containerService, QObject* parent = nullptr);

    QString errorMessage() const { return errorMessage_; }

signals:
    void errorMessageChanged(QString errorMessage);

public slots:
    void openContainer(QString password);
    void setErrorMessage(QString errorMessage);
    void clearErrorMessage();

private:
    ContainerService* const containerService_;
    QString errorMessage_;
};
