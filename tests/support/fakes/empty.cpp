// Keeps the library non-empty while its sources grow.
