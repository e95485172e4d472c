import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A message text in the form its entities render it to (escaped text with
// bold, italic, links and mentions); links open through the link service
// only. Selectable.
TextEdit {
    id: richText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.RichText
    font: Style.messageFont
    color: Style.textPrimary
    selectionColor: Style.selection
    selectedTextColor: Style.textPrimary
    persistentSelection: false
    // The rendered form of the entities, without the link colour.
    property string html: ""
    text: html === "" ? "" : "<style>a { color: " + Style.link + "; }</style>" + html
    Accessible.role: Accessible.StaticText
    Accessible.name: shownText
    // What the reader sees, without markup (for tests and assistive tools).
    readonly property string shownText: length >= 0 ? getText(0, length) : ""
    // The last link opened from this text, for tests and assistive tools.
    property string openedLink: ""
    onLinkActivated: function (link) {
        openedLink = link
        AppLinkService.openLink(link)
    }
    HoverHandler {
        cursorShape: richText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
