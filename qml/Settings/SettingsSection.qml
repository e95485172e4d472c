import QtQuick 2.15
import com.desktop.controls 1.0

// The caption of a group of settings.
Text {
    width: parent ? parent.width : implicitWidth
    topPadding: Style.spacingLarge
    leftPadding: Style.spacingLarge
    textFormat: Text.PlainText
    font: Style.bodyMediumFont
    color: Style.accentText
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
