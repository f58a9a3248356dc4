// Defines one free function that takes nothing and returns 42.
int version_test_stamped_answer() { return 42; }
