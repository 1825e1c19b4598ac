// A symbol that a library must not export: linked into a copy of the library to prove that the
// export audit notices anything beyond the entry points.
extern "C" __attribute__((visibility("default"))) int orvex_leaked_helper() { return 1; }
