"""A stand-in for the separation package, for tests only: same entry point, tiny output."""
