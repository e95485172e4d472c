import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.Label {
    color: enabled ? Style.textPrimary : Style.textDisabled
    linkColor: Style.link
    font: Style.bodyFont
    elide: Text.ElideRight
    // Text from other people never comes in as rich text by accident.
    textFormat: Text.PlainText
}
