import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.MenuSeparator {
    implicitWidth: 200
    implicitHeight: Style.spacing + Style.separatorWidth
    topPadding: Style.spacingSmall
    bottomPadding: Style.spacingSmall
    contentItem: Rectangle { implicitHeight: Style.separatorWidth; color: Style.separator }
}
