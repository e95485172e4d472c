import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Qt.labs.settings 1.1
import Qt.labs.platform 1.1 as Platform
import com.desktop.project 1.0
import com.desktop.common 1.0 as Common
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The main window: one top-level view at a time, chosen by the navigation
// destination, filling the window.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"

    // Written by the main view; kept with the window's geometry.
    property alias centralPanelWidth: uiSettings.centralPanelWidth
    // A singleton whose object is missing reads as an empty object.
    readonly property bool stayInTray: ApplicationSettings.stayInTray === true
    readonly property bool hasTrayPresenter: typeof TrayPresenter.show === "function"

    width: 1000
    height: 750
    minimumWidth: 800
    minimumHeight: 500
    visible: true
    color: Style.windowBackground
    title: Qt.application.displayName

    // The view file of each destination, relative to this file.
    function viewFile(destination) {
        switch (destination) {
        case Navigation.Splash: return "Splash/SplashView.qml"
        case Navigation.Onboarding: return "Onboarding/OnboardingView.qml"
        case Navigation.RegistrationWizard: return "Registration/RegistrationView.qml"
        case Navigation.OpenContainer: return "OpenContainer/View.qml"
        case Navigation.ThisSessionDestroyed: return "ThisSessionDestroyed.qml"
        case Navigation.NeedRecreateContainer: return "NeedRecreateContainer.qml"
        case Navigation.ImportData: return "ImportData/ImportDataView.qml"
        case Navigation.MainWindow: return "MainWindow/MainWindowView.qml"
        case Navigation.Update: return "Update/UpdateView.qml"
        }
        return ""
    }

    // Where a picture or a video of a conversation opens: the main view's
    // viewer over the whole window. A message delegate calls it through
    // ApplicationWindow.window.
    function openMultimediaViewer(chatId, messageId) {
        if (viewLoader.item && typeof viewLoader.item.openMultimediaViewer === "function")
            viewLoader.item.openMultimediaViewer(chatId, messageId)
    }

    function showDestination() {
        const file = viewFile(globalNavigation.destination)
        if (file === "") {
            console.error("Unknown view")
            viewLoader.source = ""
            return
        }
        viewLoader.source = Qt.resolvedUrl(file)
    }

    // While the splash, the password screen or the onboarding shows, the
    // container opens or the user signs in on the core's threads: the main
    // view's types are compiled meanwhile on the engine's loader thread, so
    // that the main view, once due, is only made. It is compiled once, and
    // never made here: its models need the open container.
    // Behind the splash the main view is due as soon as the container is
    // open, and the window's first frame holds this thread meanwhile: a C++
    // plugin first imported on the loader thread waits there for this
    // thread, and the compile with it. The main view's plugins are therefore
    // loaded here first, before that frame.
    property Component preparedMainView: null
    function prepareMainView() {
        if (preparedMainView !== null || globalNavigation.destination === Navigation.MainWindow)
            return
        if (globalNavigation.destination === Navigation.Splash)
            Qt.createComponent("MainWindow/MainViewPlugins.qml")
        preparedMainView = Qt.createComponent(viewFile(Navigation.MainWindow), Component.Asynchronous)
    }
    function leadsToMainView(destination) {
        return destination === Navigation.Splash || destination === Navigation.OpenContainer
            || destination === Navigation.Onboarding
    }

    // The platform's own tray picture when the theme has one, themed through
    // the "icon" scheme; the application icon otherwise.
    function trayIconPath() {
        if (trayIconProbe.status === Image.Ready)
            return "icon://" + String(trayIconProbe.source).substring(4)
        return String(Theme.appIcon)
    }

    function showTrayIcon() {
        if (!hasTrayPresenter)
            return
        TrayPresenter.iconPath = trayIconPath()
        TrayPresenter.toolTip = Qt.application.displayName
        TrayPresenter.show()
    }

    // Hiding only makes sense where a tray can bring the window back.
    function hidesOnClose() {
        return stayInTray && hasTrayPresenter && trayProbe.available
            && globalNavigation.destination === Navigation.MainWindow
    }

    onClosing: function (close) {
        if (hidesOnClose()) {
            close.accepted = false
            mainWindow.hide()
        } else {
            quitting = true
            Qt.quit()
        }
    }

    // Set once the window has loaded: the first showing is not a restore,
    // and the closing of a quitting window does not go to the tray.
    property bool loaded: false
    property bool quitting: false
    onVisibleChanged: {
        if (!loaded || quitting || !stayInTray || !hasTrayPresenter)
            return
        if (visible)
            TrayPresenter.restored()
        else
            TrayPresenter.minimized()
    }

    // A place kept from a screen that is gone or was larger would leave the
    // window out of reach: it is brought wholly onto the screen it overlaps
    // most (the primary one when none), moved as little as it can be and made
    // smaller only where that screen is, as Qt's widgets restore a geometry.
    function keepOnScreen() {
        const screens = Qt.application.screens
        if (!screens)
            return
        let areas = []
        for (let i = 0; i < screens.length; ++i)
            areas.push({ x: screens[i].virtualX, y: screens[i].virtualY, width: screens[i].width, height: screens[i].height })
        const place = Common.WindowPlace.onScreen(areas, { x: x, y: y, width: width, height: height }, minimumWidth, minimumHeight)
        // Only what must change is written: a position written at all, even
        // the same one, keeps the window manager from placing a first window.
        if (place.width !== width)
            width = place.width
        if (place.height !== height)
            height = place.height
        if (place.x !== x)
            x = place.x
        if (place.y !== y)
            y = place.y
    }

    Component.onCompleted: {
        keepOnScreen()
        if (stayInTray)
            showTrayIcon()
        showDestination()
        loaded = true
    }

    Connections {
        target: ApplicationSettings
        ignoreUnknownSignals: true
        function onStayInTrayChanged(on) {
            if (on)
                mainWindow.showTrayIcon()
        }
    }

    Connections {
        target: globalNavigation
        function onDestinationChanged() { mainWindow.showDestination() }
    }

    Connections {
        target: mainWindow.hasTrayPresenter ? TrayPresenter : null
        ignoreUnknownSignals: true
        function onMinimizeToTray() {
            if (mainWindow.stayInTray)
                mainWindow.hide()
        }
        function onRestoreFromTray() {
            if (!mainWindow.stayInTray)
                return
            mainWindow.show()
            mainWindow.raise()
            mainWindow.requestActivate()
        }
    }

    // Whether the theme has a tray picture of this platform; a local
    // resource, so it has loaded (or failed) when the window completes.
    Image {
        id: trayIconProbe
        visible: false
        source: "qrc:/qml/imports/com/desktop/target/images/" + Qt.platform.os + "-tray-icon.svg"
        sourceSize: Qt.size(1, 1)
    }

    // Whether the desktop has a tray at all; never shown.
    Platform.SystemTrayIcon {
        id: trayProbe
        visible: false
    }

    Binding {
        target: Style
        property: "messageFontSize"
        value: ApplicationSettings.fontSize || 16
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Settings {
        id: uiSettings
        category: "ui"
        property alias x: mainWindow.x
        property alias y: mainWindow.y
        property alias width: mainWindow.width
        property alias height: mainWindow.height
        property real centralPanelWidth: 320
    }

    // A stored size from a smaller limit never undercuts this one.
    onWidthChanged: if (width < minimumWidth) width = minimumWidth
    onHeightChanged: if (height < minimumHeight) height = minimumHeight

    Loader {
        id: viewLoader
        objectName: "viewLoader"
        anchors.fill: parent
        focus: true
        onLoaded: {
            item.forceActiveFocus()
            // After the view's own load, so that it never waits for this.
            if (mainWindow.leadsToMainView(globalNavigation.destination))
                Qt.callLater(mainWindow.prepareMainView)
        }
    }
}
