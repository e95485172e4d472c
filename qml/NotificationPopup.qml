import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// One popup for one new message. NotificationSystem reads marginX, marginY
// and spacing once it has loaded and closes the window on closeRequested.
Item {
    id: popup
    objectName: "notificationPopup"

    property var chatId
    property var messageId
    property int ttlMsec: 5000

    readonly property int marginX: 12
    readonly property int marginY: 12
    readonly property int spacing: 6

    readonly property bool showAuthor: ApplicationSettings ? ApplicationSettings.showAuthorInNotification : true
    readonly property string applicationName: Qt.application.displayName !== "" ? Qt.application.displayName
                                                                                 : Qt.application.name

    signal clicked()
    signal closeRequested()

    width: 375
    height: 86
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text

    NotificationPresenter {
        id: presenter
        chatId: popup.chatId
        messageId: popup.messageId
    }

    Timer {
        interval: popup.ttlMsec
        running: true
        onTriggered: popup.closeRequested()
    }

    Rectangle {
        anchors.fill: parent
        radius: Style.radius
        color: clickArea.containsMouse ? Qt.tint(Style.surface, Style.hoverOverlay) : Style.surface
        border.width: Style.borderWidth
        border.color: Style.border
    }

    MouseArea {
        id: clickArea
        objectName: "clickArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            if (presenter.callbackUrl !== "")
                AppLinkService.openLink(presenter.callbackUrl)
            else
                AppLinkService.resetMainView()
            popup.clicked()
            popup.closeRequested()
        }
    }

    Avatar {
        id: avatar
        objectName: "chatAvatar"
        visible: popup.showAuthor
        x: Style.margin
        anchors.verticalCenter: parent.verticalCenter
        size: 48
        name: presenter.chatName
        source: presenter.chatAvatarUrl
    }

    Image {
        objectName: "applicationIcon"
        visible: !popup.showAuthor
        anchors.fill: avatar
        sourceSize: Qt.size(96, 96)
        fillMode: Image.PreserveAspectFit
        source: popup.showAuthor ? "" : "qrc:/qml/imports/com/desktop/target/images/app_icon.svg"
    }

    Label {
        id: title
        objectName: "title"
        anchors.left: avatar.right
        anchors.leftMargin: Style.spacingLarge
        anchors.right: closeButton.left
        anchors.rightMargin: Style.spacingSmall
        anchors.bottom: parent.verticalCenter
        anchors.bottomMargin: 2
        font: Style.subtitleFont
        text: popup.showAuthor ? presenter.chatName : popup.applicationName
    }

    Label {
        objectName: "messageText"
        anchors.left: title.left
        anchors.right: parent.right
        anchors.rightMargin: Style.margin
        anchors.top: parent.verticalCenter
        anchors.topMargin: 2
        color: Style.textSecondary
        maximumLineCount: 1
        text: presenter.messageText
    }

    Item {
        id: closeButton
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Style.spacingSmall
        width: Style.controlHeightSmall
        height: Style.controlHeightSmall
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Close")

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: closeArea.containsMouse ? Style.hoverOverlay : "transparent"
        }
        Image {
            anchors.centerIn: parent
            sourceSize: Qt.size(Style.iconSizeSmall, Style.iconSizeSmall)
            source: "qrc:/qml/imports/com/desktop/controls/images/close_16.svg"
        }
        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: popup.closeRequested()
        }
    }
}
