/*
 * Checks that HeaderSections.h compiles; its single test is empty.
 */
#include "costdesk/documents/HeaderSections.h"
#include <gtest/gtest.h>
TEST(Dummy, Builds) {}
