#pragma once
#include <QIcon>
#include <QList>

// The row pictures of the server grid: a computer screen, 16 x 16, in red (0), green (1) and yellow (2).
QList<QIcon> MakeStatusImages();
