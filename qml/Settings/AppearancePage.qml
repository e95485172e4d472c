import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The colour theme and the message font size; each choice restyles the
// running window at once.
SettingsPage {
    id: page
    title: qsTr("Fonts and theme")

    SettingsSection { text: qsTr("Theme") }
    ButtonGroup { id: themes }
    Repeater {
        model: Design.availableThemes
        RadioDelegate {
            objectName: "theme:" + modelData
            width: parent.width
            text: Design.themeDisplayNameByName(modelData) || modelData
            ButtonGroup.group: themes
            checked: ApplicationSettings.theme === modelData
            onClicked: ApplicationSettings.theme = modelData
        }
    }

    SettingsSection { text: qsTr("Message font size") }
    ButtonGroup { id: sizes }
    Repeater {
        model: ApplicationSettings.possibleFontSizes()
        RadioDelegate {
            objectName: "fontSize:" + modelData
            width: parent.width
            text: ApplicationSettings.getFontSizeName(modelData)
            ButtonGroup.group: sizes
            checked: ApplicationSettings.fontSize === modelData
            onClicked: ApplicationSettings.fontSize = modelData
        }
    }
    // What a message looks like in the chosen size.
    Rectangle {
        width: Math.min(parent.width, sample.implicitWidth + 2 * Style.spacingLarge)
        height: sample.implicitHeight + 2 * Style.spacing
        x: Style.spacingLarge
        radius: Style.radius
        color: Style.bubbleOther
        Text {
            id: sample
            objectName: "fontSample"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 6 * Style.spacingLarge)
            text: qsTr("The quick brown fox jumps over the lazy dog")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Style.messageFont
            color: Style.textPrimary
        }
    }
}
