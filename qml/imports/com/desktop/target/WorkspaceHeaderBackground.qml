import QtQuick 2.15
import com.desktop.controls 1.0

// The band behind the header of the conversation workspace.
Rectangle {
    color: Style.windowBackground
    Separator { anchors.bottom: parent.bottom; width: parent.width }
}
