import QtQuick 2.15
import com.desktop.controls 1.0

// The delivery state of an own message.
Item {
    id: indicator
    enum Status { Pending, Sent, Delivered, Read, Failed }
    property int status: DeliveryIndicator.Status.Sent
    implicitWidth: Style.iconSizeSmall + (status === DeliveryIndicator.Status.Delivered ? 4 : 0)
    implicitHeight: Style.iconSizeSmall
    Accessible.role: Accessible.Graphic
    Accessible.name: [qsTr("Sending"), qsTr("Sent"), qsTr("Delivered"), qsTr("Read"), qsTr("Not sent")][status]

    IconImage {
        name: ["pending_16", "sent_16", "sent_16", "read_16", "failed_16"][indicator.status]
        tint: indicator.status === DeliveryIndicator.Status.Failed ? "error"
              : indicator.status === DeliveryIndicator.Status.Read ? "link" : "normal"
    }
    IconImage {
        x: 4
        visible: indicator.status === DeliveryIndicator.Status.Delivered
        name: "sent_16"
    }
}
