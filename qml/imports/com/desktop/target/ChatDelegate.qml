import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// An entry of the chat list.
ListDelegate {
    id: delegate
    background: DelegateBackground {
        selected: delegate.selected
        hovered: delegate.hovered
        pressed: delegate.down
        FocusRing { control: delegate; radius2: 0; anchors.margins: 0 }
    }
}
