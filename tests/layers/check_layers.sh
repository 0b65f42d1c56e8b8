#!/usr/bin/env bash
# The layers, as the includes show them: the platform layer is the floor and includes nothing of the
# program; the core includes no widget and no painting; a dialog never reaches into the main window.
set -u
src=${1:?usage: check_layers.sh SOURCE_FOLDER}
failed=0
refuse() {
    local what=$1 hits=$2
    if [ -n "$hits" ]; then
        printf '%s:\n%s\n' "$what" "$hits"
        failed=1
    fi
}
refuse "the platform layer includes the program's own headers" \
    "$(grep -rnE '#include "(core|ui|app)/' "$src/platform" || true)"
refuse "the core includes widgets or painting" \
    "$(grep -rnE '#include <(QtWidgets|QtGui)|#include <Q(Widget|Application|Dialog|Painter|Pixmap|Icon|Color|Font|Screen|GuiApplication|Clipboard)\b|#include "ui/' "$src/core" || true)"
refuse "a dialog includes the main window" \
    "$(grep -rn '#include "ui/mainwindow/' "$src/ui/dialogs" || true)"
refuse "the core or a widget includes the application layer" \
    "$(grep -rn '#include "app/' "$src/core" "$src/ui" "$src/platform" || true)"
exit $failed
