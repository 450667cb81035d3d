#pragma once

// Shared helpers of the main program's tests. Recording fakes of the program's seams and
// fixture makers live beside this header, one pair of files each.
