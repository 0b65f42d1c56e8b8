#pragma once

// Waits about the given milliseconds in steps of 100 ms, handling the pending window events after
// each step, so that the program stays responsive: 500 gives five steps, 150 two, 0 none.
void Delay(unsigned milliseconds);
