import QtQuick 2.15
import com.desktop.controls 1.0

// The text of a message in the user's message font size; selectable, shown
// as plain text.
TextEdit {
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    font: Style.messageFont
    color: Style.textPrimary
    selectionColor: Style.selection
    selectedTextColor: Style.textPrimary
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
