import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// Test-only: every control and component of the modules on one window, in
// pages. The tests grab it in both themes and at both window sizes.
ApplicationWindow {
    id: window
    property int page: 0
    width: 1000
    height: 750
    visible: true
    color: Style.panelBackground

    header: ToolBar {
        leftPadding: Style.adaptiveMargin
        rightPadding: Style.adaptiveMargin
        RowLayout {
            anchors.fill: parent
            spacing: Style.margin
            Image { source: "qrc:/qml/imports/com/desktop/target/images/logo.svg"; sourceSize: Qt.size(32, 32) }
            Text { text: "Gallery"; font: Style.titleFont; color: Style.textTitle }
            TabBar {
                id: tabs
                objectName: "galleryTabs"
                currentIndex: window.page
                onCurrentIndexChanged: window.page = currentIndex
                TabButton { text: "Controls" }
                TabButton { text: "Components" }
                TabButton { text: "Dialog" }
            }
            Item { Layout.fillWidth: true }
            Text { text: Design.themeName; font: Style.bodyFont; color: Style.textSecondary }
            Switch {
                objectName: "themeSwitch"
                text: "Dark"
                checked: Design.theme === "dark"
                onToggled: Design.theme = checked ? "dark" : "light"
            }
        }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true
        Loader {
            x: Style.adaptiveMargin
            y: Style.adaptiveMargin
            width: parent.width - 2 * Style.adaptiveMargin
            sourceComponent: window.page === 0 ? controls : components
        }
    }
    Component { id: controls; ControlsPage {} }
    Component { id: components; ComponentsPage {} }

    ConfirmationDialog {
        id: dialog
        objectName: "galleryDialog"
        title: "Delete the conversation?"
        text: "The messages are deleted on this computer only. The other members keep their copies."
        confirmText: "Delete"
        destructive: true
        visible: window.page === 2
    }
}
