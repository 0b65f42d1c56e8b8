/*
 * Blocks the calling thread while still servicing its event loop, a tenth of a second at a time.
 */
#include "core/rdp/Delay.h"

#include <QCoreApplication>
#include <QThread>

void Delay(unsigned milliseconds)
{
    for (unsigned elapsed = 0; elapsed < milliseconds; elapsed += 100) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}
