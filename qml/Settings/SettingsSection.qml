import QtQuick 2.15
import com.desktop.controls 1.0

// The caption of a group of settings.
Text {
    width: parent ? parent.width : implicitWidth
    topPadding: Style.spacingLarge
    leftPadding: Style.spacingLarge
    textFormat: Text.PlainText
    font: Style.bodyMediumFont
    // The accent, not the action colour: in the dark theme the actions are
    // white and a caption in white reads as one more of them.
    color: Style.accent
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
