import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// A message text in the form its entities render it to (escaped text with
// bold, italic, links and mentions); links open through the link service
// only, a link whose words are not its address after the reader saw where it
// leads and agreed. Selectable; a hovered link tells its address.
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
    // The link colour's style sheet only for a text with links: it is parsed
    // with every text it comes with.
    text: html.indexOf("<a ") < 0 ? html : "<style>a { color: " + Style.link + "; }</style>" + html
    Accessible.role: Accessible.StaticText
    Accessible.name: shownText
    // The row around it reads these words already: the text tells them
    // itself only while it holds the keys (a click on it, to select with
    // Shift and the arrows), never twice.
    Accessible.ignored: !activeFocus
    // What the reader sees, without markup (for tests and assistive tools).
    readonly property string shownText: length >= 0 ? getText(0, length) : ""
    // The last link opened from this text, for tests and assistive tools.
    property string openedLink: ""
    function openLink(link) {
        openedLink = link
        AppLinkService.openLink(link)
    }
    onLinkActivated: function (link) {
        if (AppUtils.linkShowsItsAddress(richText.textDocument, link))
            openLink(link)
        else
            linkConfirmation.createObject(richText, { link: link }).open()
    }
    // The program's own links (mentions) lead nowhere outside.
    ToolTip.visible: hoveredLink !== "" && !hoveredLink.startsWith("app:")
    ToolTip.text: hoveredLink
    Component {
        id: linkConfirmation
        ConfirmationDialog {
            objectName: "openLinkDialog"
            property string link: ""
            title: qsTr("Open this link?")
            text: link
            confirmText: qsTr("Open")
            onAccepted: richText.openLink(link)
            onClosed: destroy()
        }
    }
    HoverHandler {
        cursorShape: richText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
