/*
 * Passes as long as ResetRunForTest returns, since nothing is asserted.
 */
#include <gtest/gtest.h>

#include "support/scripted_port.h"

TEST(Skeleton, ResetsRun) { ResetRunForTest(); }
