#include "ui/dialogs/DialogPlacement.h"

#include <QRect>
#include <QWidget>

void CentreOnOwner(QWidget& dialog, const QWidget& owner)
{
    const QRect ownerFrame = owner.frameGeometry();
    const QRect ownerClient = owner.geometry();
    // The frame's width on each side, as the owner has it.
    const QPoint frameTopLeft = ownerClient.topLeft() - ownerFrame.topLeft();
    const QSize frameExtra = ownerFrame.size() - ownerClient.size();
    const QSize dialogFrame = dialog.size() + frameExtra;
    const QPoint frameAt = ownerFrame.center() - QPoint(dialogFrame.width() / 2, dialogFrame.height() / 2);
    // Placed by its client area, which means the same whether or not the frame is known yet.
    dialog.setGeometry(QRect(frameAt + frameTopLeft, dialog.size()));
}
