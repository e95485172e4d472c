import QtQuick 2.15
import QtQuick.Window 2.15
import com.desktop.project 1.0
import UiTest 1.0

// Reaches every singleton the Client serves.
Window {
    width: 160
    height: 100
    visible: true

    Component.onCompleted: Probe.loaded({
        "settings": ApplicationSettings,
        "linkService": AppLinkService,
        "features": Features,
        "properties": ClientProperties,
        "statistics": StatisticService,
        "sharing": ShareHelper,
        "registration": RegistrationService,
        "design": Design,
        "tray": TrayPresenter,
        "theme": ApplicationSettings.theme
    })
}
