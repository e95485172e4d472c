#pragma once

#include <QObject>

// The one value that selects the main window's top-level view. QML reaches
// the UI service's object as the context property "globalNavigation" and the
// registered name only for the enum.
class Navigation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int destination READ destination WRITE setDestination NOTIFY destinationChanged)

public:
    enum Destination {
        Splash = 0,
        Onboarding = 1,
        RegistrationWizard = 2,
        OpenContainer = 3,
        ThisSessionDestroyed = 4,
        NeedRecreateContainer = 5,
        ImportData = 6,
        MainWindow = 7,
        Update = 8,
        DestinationCount = 9,
    };
    Q_ENUM(Destination)

    explicit Navigation(QObject* parent = nullptr);

    int destination() const { return destination_; }

public slots:
    // Any value is taken: the window shows nothing for one without a view.
    void setDestination(int newDestination);
    void showRegistration();

signals:
    void destinationChanged();

private:
    int destination_ = Splash;
};
