#pragma once

#include <QObject>

// Which optional features this build offers the interface.
class ClientFeatures : public QObject
{
    Q_OBJECT

public:
    enum Feature {
        Registration = 0,
        ThreeWayRegistration = 1,
        ExternalWebAuth = 2,
        TwoFactorAuth = 3,
        Channels = 4,
        CanEditProfile = 5,
        UnencryptedChats = 6,
        InstantView = 7,
        MessageComments = 8,
        TechSupport = 9,
        TextEntitiesLinks = 10,
        Cheats = 12,
        UpdatesChecker = 13,
        AppUrlScheme = 14,
        ThemePicker = 15,
    };
    Q_ENUM(Feature)

    explicit ClientFeatures(QObject* parent = nullptr);

    Q_INVOKABLE bool contains(Feature feature) const;
};
