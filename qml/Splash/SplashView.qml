import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// Shown while the core starts: the logo and the product's name.
Page {
    id: view
    objectName: "splashView"
    title: CustomTexts.productName
    background: Rectangle { color: Style.windowBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Column {
        anchors.centerIn: parent
        spacing: Style.marginLarge
        Image {
            objectName: "splashLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            source: CustomImages.logo
            sourceSize: CustomImages.logoSize
            Accessible.role: Accessible.Graphic
            Accessible.name: CustomTexts.productName
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: CustomTexts.productName
            font: Style.headlineFont
            color: Style.textTitle
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: view.visible && view.firstFrameSwapped
            Accessible.name: qsTr("Starting")
        }
    }

    // The indicator turns from the splash's second frame on: the window's
    // first frame holds the interface thread until it is drawn, and has then
    // only the logo and the name to draw.
    property bool firstFrameSwapped: false
    Connections {
        target: view.Window.window
        enabled: !view.firstFrameSwapped
        function onFrameSwapped() { view.firstFrameSwapped = true }
    }
}
