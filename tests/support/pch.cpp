// The object the tests' precompiled headers are built with; it has no code of its own.
