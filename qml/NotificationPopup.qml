import QtQuick 2.15
import com.desktop.project 1.0

// One popup for one new message. NotificationSystem reads marginX, marginY
// and spacing once it has loaded and closes the window on closeRequested.
Item {
    id: popup

    property var chatId
    property var messageId
    property int ttlMsec: 5000

    readonly property int marginX: 12
    readonly property int marginY: 12
    readonly property int spacing: 6

    readonly property bool showAuthor: ApplicationSettings ? ApplicationSettings.showAuthorInNotification : true
    readonly property url appIconUrl: "qrc:/qml/imports/com/desktop/target/images/app_icon.svg"

    signal clicked()
    signal closeRequested()

    width: 375
    height: 86

    NotificationPresenter {
        id: presenter
        objectName: "presenter"
        chatId: popup.chatId
        messageId: popup.messageId
    }

    Timer {
        objectName: "lifetime"
        interval: popup.ttlMsec
        running: true
        onTriggered: popup.closeRequested()
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 6
        color: "#ffffff"
        border.color: "#d5d9de"
        border.width: 1
    }

    MouseArea {
        objectName: "clickArea"
        anchors.fill: parent
        onClicked: {
            if (presenter.callbackUrl.length > 0)
                AppLinkService.openLink(presenter.callbackUrl)
            else
                AppLinkService.resetMainView()
            popup.clicked()
            popup.closeRequested()
        }
    }

    Image {
        id: avatar
        objectName: "avatar"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        sourceSize: Qt.size(48, 48)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        source: popup.showAuthor ? presenter.chatAvatarUrl : popup.appIconUrl
    }

    Text {
        id: title
        objectName: "title"
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: closeButton.left
        anchors.rightMargin: 8
        y: 20
        font.pixelSize: 15
        font.bold: true
        color: "#1f2329"
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: popup.showAuthor ? presenter.chatName
                               : (Qt.application.displayName.length > 0 ? Qt.application.displayName
                                                                         : Qt.application.name)
    }

    Text {
        objectName: "message"
        anchors.left: title.left
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.top: title.bottom
        anchors.topMargin: 6
        font.pixelSize: 13
        color: "#4a5059"
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        text: presenter.messageText
    }

    Item {
        id: closeButton
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 22
        height: 22

        Text {
            anchors.centerIn: parent
            font.pixelSize: 16
            color: closeArea.containsMouse ? "#1f2329" : "#8a9099"
            text: "\u00d7"
        }

        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: popup.closeRequested()
        }
    }
}
