#pragma once
class QWidget;

// Puts a dialog in the middle of its owner window, frame and all, the same place every time it
// opens. The dialog's own frame is not known before the window manager has framed it (and a dialog
// shown again may report it not known yet), so the owner's frame stands for it: both windows get
// the same decoration.
void CentreOnOwner(QWidget& dialog, const QWidget& owner);
