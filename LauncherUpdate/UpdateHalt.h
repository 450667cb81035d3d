#pragma once

// For the tests that kill the updater at a given point of its work: when the variable
// VELDMARK_UPDATE_HALT names point, the process stops itself there (SIGSTOP), so that the test
// sees it stopped exactly at that point and can end it. Unset, nothing happens.
void haltForTests(const char *point);
