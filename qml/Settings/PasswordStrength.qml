import QtQuick 2.15
import com.desktop.controls 1.0

// How hard a new password is to guess, from its length and the kinds of
// characters in it: a bar of three steps and its word.
Item {
    id: meter
    property string password: ""
    // 0 none, 1 weak, 2 fair, 3 strong.
    readonly property int level: {
        if (password.length === 0)
            return 0
        let kinds = 0
        if (/[a-z]/.test(password)) kinds++
        if (/[A-Z]/.test(password)) kinds++
        if (/[0-9]/.test(password)) kinds++
        if (/[^a-zA-Z0-9]/.test(password)) kinds++
        if (password.length >= 12 && kinds >= 3)
            return 3
        if (password.length >= 8 && kinds >= 2)
            return 2
        return 1
    }
    readonly property string levelText: level === 3 ? qsTr("Strong password")
        : level === 2 ? qsTr("Fair password") : level === 1 ? qsTr("Weak password") : ""
    readonly property color levelColor: level === 3 ? Style.success : level === 2 ? Style.accent : Style.error
    width: parent ? parent.width : implicitWidth
    implicitHeight: bar.height + caption.implicitHeight + Style.spacingSmall
    visible: level > 0
    Accessible.role: Accessible.StaticText
    Accessible.name: levelText

    Row {
        id: bar
        width: parent.width
        height: 4
        spacing: Style.spacingSmall
        Repeater {
            model: 3
            Rectangle {
                width: (bar.width - 2 * bar.spacing) / 3
                height: bar.height
                radius: height / 2
                color: index < meter.level ? meter.levelColor : Style.border
            }
        }
    }
    Text {
        id: caption
        objectName: "passwordStrength"
        anchors { top: bar.bottom; topMargin: Style.spacingSmall }
        text: meter.levelText
        textFormat: Text.PlainText
        font: Style.captionFont
        color: Style.textSecondary
    }
}
