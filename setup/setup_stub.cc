// STUB: to be replaced.
