import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "."

// A captcha: its picture, and the way to ask for another one.
BubbleDelegate {
    id: captcha
    property url imageUrl: ""
    property string text: ""
    objectName: "captchaMessage:" + messageId
    accessibleText: text
    preferredWidth: String(imageUrl) !== "" ? 240 : label.implicitWidth
    Image {
        visible: String(captcha.imageUrl) !== ""
        width: parent.width
        height: visible ? width / 2 : 0
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: captcha.imageUrl
    }
    Text {
        id: label
        width: parent.width
        text: captcha.text
        font: Style.messageFont
        color: Style.textPrimary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    Text {
        text: qsTr("Send another picture")
        font: Style.captionFont
        color: Style.link
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: AppLinkService.resendCaptcha()
        }
    }
}
